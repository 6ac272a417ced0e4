// Answer parsers and rule interpretations of the protocol families still to
// come. Each parser refuses its answer and each interpretation does nothing
// until its family is built; the family's own file then replaces the stub
// here.
#include "query/ServerQuery.h"

void CServerQuery::Apply_Parse_GS() {}
