#pragma once
// Directory readers of the archives games keep their maps in. Each appends
// the names of the files an archive holds, in their stored order, after
// clearing the list; a damaged archive gives no names or the names read
// before the damage, never a read outside the file.
#include <string>
#include <vector>

// PACK ("*.pak"): the 56-byte names of the 64-byte directory entries. False
// when the file cannot be opened or does not begin with "PACK".
bool ReadPackFileNames(const std::string& path, std::vector<std::string>& names);

// ZIP ("*.pk3", "*.pk4", "*.vl2", "*.iwd"): the names of the central
// directory, found through the end record (archive comments allowed). False
// when the file cannot be opened or has no end record.
bool ReadZipFileNames(const std::string& path, std::vector<std::string>& names);

// LTAR version 3 ("*.arch00"): every file as folder name, "\" and file name.
// False, with no names, when the file cannot be opened, has another magic or
// version, or its tables do not fit in the file.
bool ReadLtarFileNames(const std::string& path, std::vector<std::string>& names);
