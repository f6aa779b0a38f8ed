/* A module executable that does nothing; only its version resource matters. */
int start(void) { return 0; }
