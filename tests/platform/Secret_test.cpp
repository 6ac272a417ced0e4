/*
 * Checks the encryption of short secrets under a key that a SecretBox keeps in a file. Protect
 * makes the key file when there is none and turns text into a blob; Unprotect reports whether its
 * input was a blob it could open, older plain text, or a blob it could not open. Boxes share
 * nothing but the key file, so a second box on the same path stands for a later run or another
 * process.
 */
#include "platform/Secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "support/TestSupport.h"

using platform::SecretBox;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(SecretBox, ProtectsAndOpens) {
    TempDir dir;
    // The cfg folder does not exist yet, so Protect has to create it along with the key.
    auto keyFile = dir / "cfg" / "secret.key";
    SecretBox box(keyFile);
    const std::string secret = "hunter2 with \0 zero and more";
    std::string blob, clear;
    ASSERT_TRUE(box.Protect(secret, blob));
    EXPECT_TRUE(SecretBox::IsProtected(blob));
    EXPECT_EQ(blob.find("hunter2"), std::string::npos);
    EXPECT_EQ(box.Unprotect(blob, clear), SecretBox::Opened::Protected);
    EXPECT_EQ(clear, secret);

    std::string again;
    ASSERT_TRUE(box.Protect(secret, again));
    EXPECT_NE(again, blob) << "every blob has its own nonce";
    ASSERT_TRUE(box.Protect("", again));
    EXPECT_EQ(box.Unprotect(again, clear), SecretBox::Opened::Protected);
    EXPECT_EQ(clear, "");

    struct stat st {};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A second box (the next run) finds the same key.
    SecretBox later(keyFile);
    EXPECT_EQ(later.Unprotect(blob, clear), SecretBox::Opened::Protected);
    EXPECT_EQ(clear, secret);
}

TEST(SecretBox, TellsLegacyFromFailed) {
    TempDir dir;
    SecretBox box(dir / "secret.key");
    SecretBox other(dir / "other.key");
    std::string blob, clear;
    ASSERT_TRUE(box.Protect("secret", blob));

    // Input that is not a blob is handed back unchanged, so passwords stored before encryption
    // stay readable.
    EXPECT_EQ(box.Unprotect("plain old password", clear), SecretBox::Opened::Legacy);
    EXPECT_EQ(clear, "plain old password");
    EXPECT_EQ(box.Unprotect("", clear), SecretBox::Opened::Legacy);

    // The first entry is sealed under another box's key. It passes through clear, which still
    // holds that blob when the loop starts, so the first round also shows that a failure empties
    // the output.
    std::vector<std::string> failing = {other.Protect("secret", clear) ? clear : "", blob.substr(0, 20), blob,
                                        blob, blob};
    failing[2].back() ^= 1;      // tampered ciphertext
    failing[3][4] = 2;           // unknown version
    // 5 + 24 + 15 = 44 bytes, which leaves 15 after the first 29.
    failing[4].resize(5 + 24 + 15);  // shorter than a MAC
    for (const std::string& bad : failing) {
        EXPECT_EQ(box.Unprotect(bad, clear), SecretBox::Opened::Failed);
        EXPECT_EQ(clear, "");
    }
}

TEST(SecretBox, RefusesAKeyFileThatIsNotRight) {
    TempDir dir;
    // A key of the wrong length is an error, not a reason to make a new one: a new key could not
    // open blobs sealed under the old.
    WriteFile(dir / "short.key", "too short");
    SecretBox box(dir / "short.key");
    std::string blob;
    EXPECT_FALSE(box.Protect("x", blob));
    EXPECT_EQ(ReadFile(dir / "short.key"), "too short") << "a bad key file is never replaced";

    // A key others could read is made private again.
    WriteFile(dir / "open.key", std::string(32, 'k'));
    chmod((dir / "open.key").c_str(), 0644);
    SecretBox open(dir / "open.key");
    EXPECT_TRUE(open.Protect("x", blob));
    struct stat st {};
    stat((dir / "open.key").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SecretBox, ProcessesCreatingTheKeyAtOnceAgreeOnIt) {
    TempDir dir;
    auto keyFile = dir / "secret.key";
    // Six children race to create one key file. Had two of them kept different keys, at least one
    // blob would fail to open in the parent below.
    std::vector<int> codes = testsupport::RunInChildren(6, [&](int i) {
        SecretBox box(keyFile);
        std::string blob;
        if (!box.Protect("from child", blob)) return 1;
        WriteFile(dir / ("blob" + std::to_string(i)), blob);
        return 0;
    });
    EXPECT_EQ(codes, std::vector<int>(6, 0));
    SecretBox box(keyFile);
    for (int i = 0; i < 6; ++i) {
        std::string clear;
        EXPECT_EQ(box.Unprotect(ReadFile(dir / ("blob" + std::to_string(i))), clear), SecretBox::Opened::Protected);
        EXPECT_EQ(clear, "from child");
    }
}
