/*
 * Gives tests file access, disposable folders and a way to run the engine binary as a child
 * process. A run forks, sets up descriptors, environment, limits and user in the child, then
 * replaces it with the binary. Meanwhile the parent drains standard output on a thread, waits for
 * the exit, and only then reads standard error from a temporary file.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

std::string testDataPath(const std::string& relative) {
  return std::string(GSENGINE_TEST_DATA) + "/" + relative;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

bool fileExists(const std::string& path) { return fs::exists(path); }

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "gsengine-test-XXXXXX").string();
  // mkdtemp overwrites the trailing X characters in place, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchFolder::~ScratchFolder() {
  // The error_code overloads keep the destructor from throwing, and restoring owner permissions
  // first lets a folder that a test made read-only be emptied.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void ScratchFolder::copyFrom(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
}

EngineRun runEngineBinary(const std::vector<std::string>& args, const EngineStart& start) {
  int outFds[2];
  if (pipe(outFds) != 0) throw std::runtime_error("pipe failed");
  // A file cannot fill up like a pipe, so standard error needs no second reader while the child
  // runs.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) throw std::runtime_error("tmpfile failed");
  // Closed before the fork, the read end exists in neither process, so the child's writes to
  // standard output find no reader.
  if (start.closedStdout) close(outFds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFds[1], 1);
    dup2(fileno(errors), 2);
    if (!start.closedStdout) close(outFds[0]);
    close(outFds[1]);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    for (const std::string& e : start.environment) putenv(const_cast<char*>(e.c_str()));
    if (start.addressSpaceLimitBytes > 0) {
      const rlim_t bytes = static_cast<rlim_t>(start.addressSpaceLimitBytes);
      rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (start.userId >= 0) {
      if (start.processLimit > 0) {
        const rlim_t n = static_cast<rlim_t>(start.processLimit);
        rlimit limit{n, n};
        setrlimit(RLIMIT_NPROC, &limit);
      }
      const gid_t none[1] = {0};
      // Groups, then group, then user: after setuid gives up root the other two calls would be
      // refused.
      if (setgroups(0, none) != 0 || setgid(static_cast<gid_t>(start.userId)) != 0 ||
          setuid(static_cast<uid_t>(start.userId)) != 0)
        _exit(126);
    }
    std::vector<char*> argv;
    std::string binary = GSENGINE_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds this write end, the reader never sees end of file and the join below
  // would hang.
  close(outFds[1]);
  EngineRun run;
  std::thread reader;
  if (!start.closedStdout) {
    reader = std::thread([&run, fd = outFds[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) run.console.append(buf, static_cast<std::size_t>(n));
      close(fd);
    });
  }
  if (start.whileRunning) start.whileRunning(pid);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (reader.joinable()) reader.join();
  // A child killed by SIGKILL (9) gives 137.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakResidentKb = usage.ru_maxrss;
  // The child's descriptor shares this file's offset, which its writes moved to the end.
  std::rewind(errors);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, errors)) > 0) run.errors.append(buf, n);
  std::fclose(errors);
  return run;
}

EngineRun runEngineBinary(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment,
                          long addressSpaceLimitBytes) {
  EngineStart start;
  start.environment = environment;
  start.addressSpaceLimitBytes = addressSpaceLimitBytes;
  return runEngineBinary(args, start);
}

// "a\n\nb\n" gives "a", "" and "b"; empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
