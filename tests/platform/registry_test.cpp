/*
 * Tests the registry library and the qvreg command-line tool against a registry database that each
 * test keeps to itself. The database is chosen by QVM_REGISTRY in SetUp. The library tests cover
 * typed values, names matched regardless of case, hives kept separate, nested keys deleted with
 * their subkeys, and hive names. They also check that writes made at the same time by two threads
 * and a peer process all survive. The qvreg tests run the tool through a shell and check its exit
 * codes, its query output and its exact export text, reading the results back through the library.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <thread>

#include "platform/process.h"
#include "support/run_program.h"
#include "support/test_env.h"

using namespace platform;

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    // Each test gets an empty database, and qvreg, run through popen, reads the same variable from
    // the inherited environment.
    setenv("QVM_REGISTRY", (qvtest::MakeTempDir("registry") + "/registry.db").c_str(), 1);
  }
};

TEST_F(RegistryTest, TypedValuesRoundTrip) {
  const std::string key = "Software\\Quarvel\\Qv Manager";
  RegValue bin;
  bin.type = RegType::Binary;
  // Zero bytes inside the data and bytes above 0x7F must come back unchanged.
  bin.data = {0, 1, 0xFF, 0x80, 0};
  RegValue expand;
  expand.type = RegType::ExpandString;
  expand.text = "%HOME%/Quarvel";
  ASSERT_TRUE(RegSetString(Hive::LocalMachine, key, "InstallDir", "/opt/qv manager"));
  // The largest 32-bit value checks that the full range survives with no sign loss.
  ASSERT_TRUE(RegSetDword(Hive::LocalMachine, key, "Count", 0xFFFFFFFFu));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, key, "Blob", bin));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, key, "Expand", expand));
  // The empty value name is the key's default value, read back with "" below.
  ASSERT_TRUE(RegSetString(Hive::LocalMachine, key, "", "default"));

  // Key and value are asked for in a different case from how they were written and must still be
  // found.
  auto s = RegQueryValue(Hive::LocalMachine, "software\\QUARVEL\\qv manager", "installdir");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type, RegType::String);
  EXPECT_EQ(s->text, "/opt/qv manager");
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, key, "Count")->dword, 0xFFFFFFFFu);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, key, "Blob")->data, bin.data);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, key, "Expand")->type, RegType::ExpandString);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, key, "")->text, "default");
  // Hives are apart.
  EXPECT_FALSE(RegQueryValue(Hive::CurrentUser, key, "InstallDir"));
  // Overwrite changes type and data.
  ASSERT_TRUE(RegSetDword(Hive::LocalMachine, key, "InstallDir", 5));
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, key, "InstallDir")->type, RegType::Dword);
}

TEST_F(RegistryTest, KeysNestEnumerateAndDeleteWithTheirSubkeys) {
  ASSERT_TRUE(RegCreateKey(Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
  ASSERT_TRUE(RegSetString(Hive::ClassesRoot, "CLSID\\{B}", "", "b"));
  // This shares the text "CLSID" with the key deleted below, so enumerating and deleting must
  // match whole key names, not string prefixes.
  ASSERT_TRUE(RegSetString(Hive::ClassesRoot, "CLSIDX", "", "sibling with a common prefix"));
  EXPECT_TRUE(RegKeyExists(Hive::ClassesRoot, "clsid\\{a}"));
  // Only direct children are listed: InprocServer32 under {A} is not.
  EXPECT_EQ(RegEnumKeys(Hive::ClassesRoot, "CLSID"), (std::vector<std::string>{"{A}", "{B}"}));
  // An empty path lists the hive's top-level keys.
  EXPECT_EQ(RegEnumKeys(Hive::ClassesRoot, ""), (std::vector<std::string>{"CLSID", "CLSIDX"}));
  // Deleting in lower case removes the whole subtree, values included, while the sibling CLSIDX
  // stays.
  ASSERT_TRUE(RegDeleteKey(Hive::ClassesRoot, "clsid"));
  EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(RegQueryValue(Hive::ClassesRoot, "CLSID\\{B}", ""));
  EXPECT_TRUE(RegKeyExists(Hive::ClassesRoot, "CLSIDX"));
  // A second delete fails because the key no longer exists; the same holds for the value delete
  // below.
  EXPECT_FALSE(RegDeleteKey(Hive::ClassesRoot, "CLSID"));
  EXPECT_TRUE(RegDeleteValue(Hive::ClassesRoot, "CLSIDX", ""));
  EXPECT_FALSE(RegDeleteValue(Hive::ClassesRoot, "CLSIDX", ""));
}

TEST_F(RegistryTest, HiveNames) {
  EXPECT_EQ(HiveFromName("HKCU"), Hive::CurrentUser);
  EXPECT_EQ(HiveFromName("hkey_local_machine"), Hive::LocalMachine);
  EXPECT_EQ(HiveFromName("HKCR"), Hive::ClassesRoot);
  // An unknown hive name gives an empty result, not a default hive.
  EXPECT_FALSE(HiveFromName("HKU"));
  EXPECT_EQ(HiveName(Hive::ClassesRoot), "HKEY_CLASSES_ROOT");
}

TEST_F(RegistryTest, TwoProcessesAndThreadsWriteAtOnceAndNothingIsLost) {
  constexpr int kPerWriter = 150;
  const std::string key = "Software\\Concurrent";
  // The peer writes kPerWriter values named "peer0", "peer1" and so on under the same key, as the
  // checks below expect.
  pid_t peer = StartProcess({QVM_PLATFORM_PEER, "registry-write", key, "peer", std::to_string(kPerWriter)});
  ASSERT_GT(peer, 0);
  std::thread other([&] {
    for (int i = 0; i < kPerWriter; ++i) EXPECT_TRUE(RegSetDword(Hive::CurrentUser, key, "thread" + std::to_string(i), i));
  });
  for (int i = 0; i < kPerWriter; ++i) EXPECT_TRUE(RegSetDword(Hive::CurrentUser, key, "main" + std::to_string(i), i));
  other.join();
  int status = 0;
  ASSERT_EQ(waitpid(peer, &status, 0), peer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // 3 × 150 = 450 distinct names, so any lost write lowers the count.
  EXPECT_EQ(RegEnumValues(Hive::CurrentUser, key).size(), 3u * kPerWriter);
  // Samples i = 0, 37, 74, 111 and 148 for each writer.
  for (const char* prefix : {"main", "thread", "peer"})
    for (int i = 0; i < kPerWriter; i += 37)
      EXPECT_EQ(RegQueryValue(Hive::CurrentUser, key, prefix + std::to_string(i))->dword, static_cast<std::uint32_t>(i));
}

// Runs qvreg with the test's registry; returns exit code and output.
std::pair<int, std::string> Qvreg(const std::string& args) {
  // args is spliced in unquoted, so callers quote keys with spaces themselves; stderr is
  // discarded, so the output holds stdout only.
  std::string cmd = qvtest::ShellQuote(QVM_QVREG) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int status = pclose(p);
  // -1 when qvreg did not exit normally, for example when a signal killed it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(RegistryTest, QvregSetsQueriesExportsAndDeletes) {
  EXPECT_EQ(Qvreg(R"(set HKLM "Software\Quarvel\Qv Manager" ExePath sz "/opt/qv/qv-manager -minimize")").first, 0);
  // The hex text 0x10 must be stored as 16, as checked below.
  EXPECT_EQ(Qvreg(R"(set HKLM "Software\Quarvel\Qv Manager" Count dword 0x10)").first, 0);
  EXPECT_EQ(Qvreg(R"(set HKLM "Software\Quarvel\Qv Manager" Blob binary 01,ff)").first, 0);
  // @ names the key's default value; single quotes keep the backslashes from the shell.
  EXPECT_EQ(Qvreg(R"(set HKLM 'Software\Quarvel' @ expand_sz %HOME%)").first, 0);
  // Malformed data and an unknown hive both exit with 2.
  EXPECT_EQ(Qvreg(R"(set HKLM 'Software\Quarvel' Bad dword 12x)").first, 2);
  EXPECT_EQ(Qvreg(R"(set HKXX 'Software\Quarvel' Bad dword 1)").first, 2);
  // What qvreg wrote is what the library reads.
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, "Software\\Quarvel\\Qv Manager", "ExePath")->text,
            "/opt/qv/qv-manager -minimize");
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, "Software\\Quarvel\\Qv Manager", "Count")->dword, 16u);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, "Software\\Quarvel", "")->type, RegType::ExpandString);

  auto q = Qvreg(R"(query HKEY_LOCAL_MACHINE "software\quarvel\qv manager" exepath)");
  EXPECT_EQ(q.first, 0);
  // The value name is echoed as the caller spelled it, and the fields are separated by tabs.
  EXPECT_EQ(q.second, "exepath\tREG_SZ\t/opt/qv/qv-manager -minimize\n");
  // A missing value exits with 1.
  EXPECT_EQ(Qvreg(R"(query HKLM "Software\Quarvel\Qv Manager" Missing)").first, 1);

  auto dump = Qvreg("export HKLM").second;
  // The export lists every key, including Software, which has no values, and ends each key's block
  // with a blank line. @ marks the default value, binary data is written as comma-separated hex,
  // and a dword is written as eight hex digits, so 0x10 becomes 00000010.
  EXPECT_EQ(dump,
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Quarvel]\n@=expand:\"%HOME%\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Quarvel\\Qv Manager]\n\"Blob\"=hex:01,ff\n\"Count\"=dword:00000010\n"
            "\"ExePath\"=\"/opt/qv/qv-manager -minimize\"\n\n");

  EXPECT_EQ(Qvreg(R"(delete HKLM "Software\Quarvel\Qv Manager" Count)").first, 0);
  EXPECT_FALSE(RegQueryValue(Hive::LocalMachine, "Software\\Quarvel\\Qv Manager", "Count"));
  // Deleting a key without naming a value removes the key and its subkeys; the repeat then fails
  // with 1.
  EXPECT_EQ(Qvreg(R"(delete HKLM 'Software\Quarvel')").first, 0);
  EXPECT_FALSE(RegKeyExists(Hive::LocalMachine, "Software\\Quarvel\\Qv Manager"));
  EXPECT_EQ(Qvreg(R"(delete HKLM 'Software\Quarvel')").first, 1);
}

}  // namespace
