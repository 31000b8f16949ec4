/*
 * Holds the one result store, built on the first call.
 */
#include "test_results.h"

TestResultsStore& testResults() {
  static TestResultsStore store;
  return store;
}
