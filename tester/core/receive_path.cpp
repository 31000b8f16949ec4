// (being written: receive path)
