/*
 * Joins two compiler macros into one static literal; callers never free it.
 */
#include "program/BuildTime.h"

const char* BuildTimeText() { return __DATE__ " " __TIME__; }
