#pragma once
// When the program was built, "Mmm dd yyyy hh:mm:ss" (the crash files carry
// it). A file of its own, so that only it is compiled again for a new text.
const char* BuildTimeText();
