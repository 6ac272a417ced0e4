// A second start of the built qvox with a link hands it to the first and
// ends without touching the settings; the first one registered the link
// handler and the list file types in the user's data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

bool WaitForFile(const std::filesystem::path &path) {
  auto deadline = apptest::Clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(path)) {
    if (apptest::Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// env with a runtime folder of its own in tmp: a start from another session.
std::vector<std::string> OtherSession(const std::filesystem::path &tmp,
                                      std::vector<std::string> env) {
  std::filesystem::create_directory(tmp / "run2");
  std::filesystem::permissions(tmp / "run2", std::filesystem::perms::owner_all);
  env[2] = "XDG_RUNTIME_DIR=" + (tmp / "run2").string();
  return env;
}

// The first instance saves the handed link as its last server once
// selections rest, the two values one after the other: waits for both.
bool WaitForLastServer(const std::filesystem::path &settings) {
  const auto written = [&] {
    const std::string text = ReadFile(settings);
    return text.find("\"LastServer\"=\"127.0.0.1:27960\"") !=
               std::string::npos &&
           text.find("\"LastServerList\"=\"serverlist.sl28\"") !=
               std::string::npos;
  };
  const auto deadline = apptest::Clock::now() + std::chrono::seconds(30);
  while (!written() && apptest::Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return written();
}

} // namespace

TEST(HandOverProcess, ASecondStartHandsItsLinkOverAndLeavesTheSettings) {
  TempDir tmp;
  const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
  const std::string path = "-PATH:" + (tmp / "home").string();

  Program first({path, "-DEBUGCONSOLE", "-PORT:0"}, env);
  ASSERT_TRUE(WaitForFile(tmp / "run" / "qvox" / "handover.sock"))
      << first.Stderr();
  // Listening starts early: a start during the first one's start-up waits
  // in the queue until the first one's loop runs.
  // shown: the text as the consoles show it.
  auto handOver = [&](const std::string &word, const std::string &text,
                      const std::string &shown) {
    Program second({path, "-DEBUGCONSOLE", "-PORT:0", word + text}, env);
    EXPECT_EQ(second.Wait(), 0) << second.Stderr();
    EXPECT_NE(second.Stderr().find("Handed over to the running instance: " +
                                   shown + "\n"),
              std::string::npos)
        << second.Stderr();
    EXPECT_EQ(second.Stderr().find("secret"), std::string::npos)
        << second.Stderr();
    EXPECT_EQ(second.Stderr().find("UDP port"), std::string::npos)
        << "the second start opened no socket";
    EXPECT_TRUE(first.WaitForStderr("Handed over: " + shown + "\n"));
  };
  // Neither console shows a link's passwords.
  handOver("-URL:", "qvox://secret@127.0.0.1:27960/?rcon=rsecret",
           "qvox://127.0.0.1:27960/?");

  EXPECT_TRUE(
      std::filesystem::exists(tmp / "data" / "applications" / "qvox.desktop"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "data" / "mime" / "packages" /
                                      "qvox.xml"));
  const auto settings = tmp / "config" / "qvox" / "settings.reg";
  ASSERT_TRUE(WaitForLastServer(settings)) << ReadFile(settings);
  const std::string before = ReadFile(settings);
  EXPECT_NE(before.find("\"Starts\"=dword:00000001"), std::string::npos)
      << before;
  handOver("-SL:", (tmp / "My Lists" / "a.sl28").string(),
           (tmp / "My Lists" / "a.sl28").string());
  EXPECT_EQ(ReadFile(settings), before);

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  EXPECT_EQ(first.Stderr().find("secret"), std::string::npos) << first.Stderr();
  EXPECT_EQ(ReadFile(tmp / "home" / "debug.log").find("secret"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tmp / "run" / "qvox" / "handover.sock"))
      << "the socket goes with its instance";
}

TEST(HandOverProcess, AHandedLinkBecomesTheCurrentServerOfTheFirstList) {
  TempDir tmp;
  const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
  const std::string path = "-PATH:" + (tmp / "home").string();
  Program first({path, "-DEBUGCONSOLE", "-PORT:0"}, env);
  ASSERT_TRUE(WaitForFile(tmp / "run" / "qvox" / "handover.sock"))
      << first.Stderr();

  Program second({path, "-PORT:0", "-URL:qvox://127.0.0.1:27960"}, env);
  EXPECT_EQ(second.Wait(), 0) << second.Stderr();
  ASSERT_TRUE(first.WaitForStderr("Handed over: qvox://127.0.0.1:27960\n"));
  const auto settings = tmp / "config" / "qvox" / "settings.reg";
  EXPECT_TRUE(WaitForLastServer(settings))
      << "the first list is current: " << ReadFile(settings);

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
}

// Two copies on one working folder would each save the lists over the
// other's: a plain second start shows the first and ends. A copy on another
// folder runs beside it.
TEST(HandOverProcess, APlainSecondStartOnTheSameFolderHandsOverAndEnds) {
  TempDir tmp;
  const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
  const std::string home = (tmp / "home").string();
  Program first({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"}, env);
  ASSERT_TRUE(WaitForFile(tmp / "run" / "qvox" / "handover.sock"))
      << first.Stderr();
  // A server the first copy lists and has not saved yet.
  Program link({"-PATH:" + home, "-PORT:0", "-URL:qvox://127.0.0.1:27960"},
               env);
  EXPECT_EQ(link.Wait(), 0) << link.Stderr();
  ASSERT_TRUE(first.WaitForStderr("Handed over: qvox://127.0.0.1:27960\n"));

  Program second({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"}, env);
  EXPECT_EQ(second.Wait(), 0) << second.Stderr();
  EXPECT_NE(second.Stderr().find("Handed over to the running instance: " +
                                 home + "\n"),
            std::string::npos)
      << second.Stderr();
  EXPECT_EQ(second.Stderr().find("UDP port"), std::string::npos)
      << "the second start opened no socket";
  EXPECT_TRUE(first.WaitForStderr("Handed over: " + home + "\n"));

  Program other({"-PATH:" + (tmp / "other").string(), "-DEBUGCONSOLE",
                 "-PORT:0"},
                env);
  ASSERT_TRUE(other.WaitForStderr("UDP port")) << other.Stderr();
  EXPECT_TRUE(other.Running());
  EXPECT_TRUE(first.Running());
  other.Signal(SIGTERM);
  EXPECT_EQ(other.Wait(), 0) << other.Stderr();
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  EXPECT_TRUE(apptest::ListHolds(home, "serverlist.sl28", "127.0.0.1", 27960));
}

// A copy from another session (another runtime folder) finds the folder held
// by the lock file in it: it hands over to the holder's socket that the lock
// file names, or, when that cannot be reached, says so and ends. Every
// server handed over is in the list after the holder ends.
TEST(HandOverProcess, ACopyFromAnotherSessionHandsOverToTheFolderHolderOrIsRefused) {
  TempDir tmp;
  const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
  const std::vector<std::string> otherSession = OtherSession(tmp.path(), env);
  const std::string home = (tmp / "home").string();

  Program first({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"}, env);
  ASSERT_TRUE(WaitForFile(tmp / "run" / "qvox" / "handover.sock"))
      << first.Stderr();
  const auto handOver = [&](const std::vector<std::string> &session,
                            const std::string &link) {
    Program second({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0", "-URL:" + link},
                   session);
    EXPECT_EQ(second.Wait(), 0) << second.Stderr();
    EXPECT_NE(second.Stderr().find("Handed over to the running instance: " +
                                   link + "\n"),
              std::string::npos)
        << second.Stderr();
    EXPECT_EQ(second.Stderr().find("UDP port"), std::string::npos)
        << "the second start opened no socket";
    EXPECT_TRUE(first.WaitForStderr("Handed over: " + link + "\n"));
  };
  handOver(env, "qvox://127.0.0.1:27961");
  handOver(otherSession, "qvox://127.0.0.1:27962");

  // The holder out of reach: its socket is not where the lock file says.
  const std::string note = ReadFile(tmp / "home" / "qvox.lock");
  const std::filesystem::path socket = note.substr(0, note.find('\n'));
  ASSERT_EQ(socket.parent_path(), tmp / "run" / "qvox") << note;
  std::filesystem::rename(socket, tmp / "moved.sock");
  {
    Program refused({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"},
                    otherSession);
    ASSERT_TRUE(refused.WaitForStderr(
        "The working folder " + home +
        " is in use by another copy of QVOX that cannot be reached from here."))
        << refused.Stderr();
    // The box waits for the user; the signal closes it.
    refused.Signal(SIGTERM);
    EXPECT_EQ(refused.Wait(), 1) << refused.Stderr();
    EXPECT_EQ(refused.Stderr().find("UDP port"), std::string::npos)
        << refused.Stderr();
  }
  std::filesystem::rename(tmp / "moved.sock", socket);
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();

  // Let go at the end: the other session's copy holds the folder now.
  Program again({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"}, otherSession);
  ASSERT_TRUE(again.WaitForStderr("UDP port")) << again.Stderr();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.Stderr();
  EXPECT_EQ(apptest::ListServers(home, "serverlist.sl28"),
            (std::vector<std::string>{"127.0.0.1:27961", "127.0.0.1:27962"}));
}

// Only the copy that holds the folder writes its debug log: copies that
// hand over, a copy refused and a trace-route window beside the holder
// leave it reading as one run that has not ended.
TEST(HandOverProcess, OnlyTheFolderHolderWritesItsDebugLog) {
  TempDir tmp;
  const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
  const std::vector<std::string> otherSession = OtherSession(tmp.path(), env);
  const std::string home = (tmp / "home").string();
  const std::filesystem::path log = tmp / "home" / "debug.log";
  const auto count = [&log](const std::string &text) {
    const std::string all = ReadFile(log);
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos;
         at = all.find(text, at + 1))
      ++n;
    return n;
  };
  const auto oneRun = [&](size_t ends) {
    EXPECT_EQ(count(": QVOX Start\n"), 1u) << ReadFile(log);
    EXPECT_EQ(count(": QVOX End\n"), ends) << ReadFile(log);
  };

  Program first({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"}, env);
  ASSERT_TRUE(WaitForFile(tmp / "run" / "qvox" / "handover.sock"))
      << first.Stderr();
  ASSERT_TRUE(first.WaitForStderr("UDP port")) << first.Stderr();
  oneRun(0);
  {
    SCOPED_TRACE("a link handed over");
    Program link({"-PATH:" + home, "-PORT:0", "-URL:qvox://127.0.0.1:27961"},
                 env);
    EXPECT_EQ(link.Wait(), 0) << link.Stderr();
    oneRun(0);
  }
  {
    SCOPED_TRACE("a plain start of another session handed over");
    Program plain({"-PATH:" + home, "-PORT:0"}, otherSession);
    EXPECT_EQ(plain.Wait(), 0) << plain.Stderr();
    oneRun(0);
  }
  {
    SCOPED_TRACE("a trace-route window");
    Program trace({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0", "-TRACEROUTE"},
                  otherSession);
    ASSERT_TRUE(trace.WaitForStderr("UDP port")) << trace.Stderr();
    trace.Signal(SIGTERM);
    EXPECT_EQ(trace.Wait(), 0) << trace.Stderr();
    oneRun(0);
  }
  {
    SCOPED_TRACE("a copy refused");
    const std::string note = ReadFile(tmp / "home" / "qvox.lock");
    const std::filesystem::path socket = note.substr(0, note.find('\n'));
    std::filesystem::rename(socket, tmp / "moved.sock");
    Program refused({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"},
                    otherSession);
    ASSERT_TRUE(refused.WaitForStderr("is in use by another copy"))
        << refused.Stderr();
    refused.Signal(SIGTERM);
    EXPECT_EQ(refused.Wait(), 1) << refused.Stderr();
    std::filesystem::rename(tmp / "moved.sock", socket);
    oneRun(0);
  }

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  oneRun(1);
  EXPECT_TRUE(ReadFile(log).ends_with(": QVOX End\n")) << ReadFile(log);
}

TEST(HandOverProcess, ACrashOfTheProgramLeavesBothCrashFiles) {
  TempDir tmp;
  const std::vector<std::string> env{
      "XDG_CONFIG_HOME=" + (tmp / "config").string(),
      "XDG_DATA_HOME=" + (tmp / "data").string(),
      "XDG_RUNTIME_DIR=" + (tmp / "run").string()};
  Program qvox({"-PATH:" + (tmp / "home").string(), "-DEBUGCONSOLE", "-PORT:0"},
               env);
  ASSERT_TRUE(qvox.WaitForStderr("UDP port")) << qvox.Stderr();
  qvox.Signal(SIGABRT);
  EXPECT_EQ(qvox.Wait(), 128 + SIGABRT) << qvox.Stderr();

  const std::string log = ReadFile(tmp / "home" / "exception.log");
  EXPECT_NE(log.find(" EXCEPTION_40000015 at "), std::string::npos) << log;
  EXPECT_EQ(log.find("Parameters:"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\nCreation-Time: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} "
                      "[0-9]{2}:[0-9]{2}:[0-9]{2}\n\n$")))
      << log;
  const std::string dat = ReadFile(tmp / "home" / "exception.dat");
  ASSERT_FALSE(dat.empty());
  EXPECT_EQ(dat[0], 'v') << "the version text leads";
}
