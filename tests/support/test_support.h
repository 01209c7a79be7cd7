// Helpers shared by the test executables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// ../shared next to the checkout (corpus, workloads); may not exist.
std::filesystem::path SharedDir();
// tests/data in the source tree.
std::filesystem::path DataDir();
// A fresh empty folder for one test's files, removed at process exit.
std::filesystem::path TempDir();

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs a program with an argument vector (no shell); answers its exit code,
// or -1 when it could not be started. Output goes to the given file when set.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdoutFile = {});
bool HaveProgram(const std::string& name);

}  // namespace testsupport
