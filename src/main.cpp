/*
 * Starts the shell with default options; control doesn't come back here.
 */
#include "run.hpp"

int main() { vorix::run(); }
