// The library that owns the program's precompiled Qt headers: it exists so
// that the headers are compiled once per build tree, with the program's own
// flags, and every widget library of the program reuses them.
namespace orvix_pch_anchor {}
