/*
 * Feeds short INI texts to CIniReader and compares what it holds, flattened by Dump into one
 * string, with the expected sections and keys. Parsing, lookup, repeated loads and the error codes
 * for unusable input are tested apart. The readers are local to their tests, so state carries over
 * only where one reader is loaded again or extended with AddEntry.
 */
#include "config/lang/IniReader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// Sections in order as [name] followed by key=value pairs in key order.
std::string Dump(const CIniReader& ini) {
    std::string out;
    for (const auto& [name, entries] : ini.Sections()) {
        out += "[" + std::string(name) + "]";
        for (const auto& [key, value] : entries) out += " " + std::string(key) + "=" + std::string(value);
        out += "\n";
    }
    return out;
}

}  // namespace

TEST(IniReader, ReadsSectionsAndKeys) {
    struct Case {
        std::string text;
        bool utf8;
        bool multipleKeys;
        std::string sections;
    };
    // An unclosed header does not end the current section: after "[A]", x=1 and "[B", the pair y=2
    // still lands in A. A line with an empty key gives nothing, while an empty value is kept.
    // Pairs are expected sorted without regard to case, so c, B, a comes out as a, B, c.
    const Case cases[] = {
        {"a=1\nb = 2\n", false, false, "[] a=1 b=2\n"},
        {"  \t\n\nnothing here\n= 5\n  =6\n", false, false, ""},
        {"key = a = b\nempty =\nblank =   \t\r\n", false, false, "[] blank= empty= key=a = b\n"},
        {"[ Cache ]\nx=1", false, false, "[Cache] x=1\n"},
        {"[Cache]\nx=1\n[CACHE] trailing words\ny=2\n", false, false, "[Cache] x=1 y=2\n"},
        {"[S]\nk=first\nK=second\n", false, false, "[S] k=second\n"},
        {"[S]\nk=first\nK=second\n", false, true, "[S] k=first K=second\n"},
        {"[A]\nx=1\n[B\ny=2\n", false, false, "[A] x=1 y=2\n"},
        {"[A]\nx=1\n[B\n]\ny=2\n", false, false, "[A] x=1 y=2\n"},
        {"; comment = no\n  # also = no\nk = v ; not a comment # either\n", false, false,
         "[] k=v ; not a comment # either\n"},
        {"[S]\r\nkey\t=\tvalue with spaces \r\n", false, false, "[S] key=value with spaces\n"},
        {"c=3\nB=2\na=1\n", false, false, "[] a=1 B=2 c=3\n"},
        {"[b]\n[A]\n[]\nk=v\n", false, false, "[] k=v\n[A]\n[b]\n"},
        // The byte-order mark: passed over with the UTF-8 flag, else part of the first line.
        {"\xEF\xBB\xBF[Cache]\nx=1\n", true, false, "[Cache] x=1\n"},
        {"\xEF\xBB\xBF[Cache]\nx=1\n", false, false, "[] x=1\n"},
        {"\xEF\xBB\xBFkey=1\n", false, false, "[] \xEF\xBB\xBFkey=1\n"},
        {"\xEF\xBB", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CIniReader ini(c.utf8, c.multipleKeys);
        EXPECT_EQ(ini.LoadData(c.text), 0);
        EXPECT_EQ(Dump(ini), c.sections);
    }
    // Zero bytes end the text.
    CIniReader ini;
    // The explicit length 13 carries the bytes after the zero into the call; a plain literal would
    // already end at k=v and prove nothing.
    EXPECT_EQ(ini.LoadData(std::string_view("k=v\0hidden=1\n", 13)), 0);
    EXPECT_EQ(Dump(ini), "[] k=v\n");
}

TEST(IniReader, FindsSectionsAndKeysWithoutRegardToCase) {
    CIniReader ini;
    ASSERT_EQ(ini.LoadData("[ Cache ]\nDM-Deck16.unr = 1A2B\nCTF-Face.unr=3C\n"), 0);
    const CIniReader::Section* cache = ini.GetSection("cache");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->find("ctf-face.UNR")->second, "3C");
    EXPECT_EQ(ini.GetSection("Cach"), nullptr);
}

TEST(IniReader, LaterLoadsAddCopiesOfTheirTexts) {
    CIniReader ini;
    ASSERT_EQ(ini.LoadData("[A]\nx=1\n"), 0);
    {
        std::string second = "[a]\nx=2\ny=3\n[B]\nz=4\n";
        ASSERT_EQ(ini.LoadData(second), 0);
        // Overwriting with the same length keeps the string's buffer in place, so a view kept by
        // the reader would show # in the dump below.
        second.assign(second.size(), '#');  // nothing may point into it
    }
    EXPECT_EQ(Dump(ini), "[A] x=2 y=3\n[B] z=4\n");

    // AddEntry returns 2 when it creates something and 1 when the section or key is already there.
    // The second k replaces the value, yet the dump keeps the first spellings, c and k.
    EXPECT_EQ(ini.AddEntry("c", std::nullopt, {}, true), 2);
    EXPECT_EQ(ini.AddEntry("C", std::nullopt, {}, true), 1);
    EXPECT_EQ(ini.AddEntry("C", "k", "1", true), 2);
    EXPECT_EQ(ini.AddEntry("C", "K", "2", true), 1);
    EXPECT_EQ(Dump(ini), "[A] x=2 y=3\n[B] z=4\n[c] k=2\n");
}

TEST(IniReader, LoadsFilesAndReportsFailures) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("[Cache]\nmap=1\n", file);  // the position is at the end; the whole file is read
    CIniReader ini;
    EXPECT_EQ(ini.LoadFile(file), 0);
    EXPECT_EQ(Dump(ini), "[Cache] map=1\n");
    std::fclose(file);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The stream takes over fds[0], so fclose closes it and only the write end is closed by hand.
    std::FILE* pipeFile = fdopen(fds[0], "r");
    EXPECT_EQ(CIniReader().LoadFile(pipeFile), CIniReader::kErrorRead);  // cannot seek
    std::fclose(pipeFile);
    close(fds[1]);

    // A length without room for the terminating byte; never read.
    const size_t huge = UINT32_MAX;
    // PROT_NONE makes a read of this range crash, so passing means that the length is checked
    // first. The mapping takes address space, not 4 GiB of memory.
    void* reserved = mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    EXPECT_EQ(CIniReader().LoadData(std::string_view(static_cast<const char*>(reserved), huge)),
              CIniReader::kErrorTooLong);
    munmap(reserved, huge);
}
