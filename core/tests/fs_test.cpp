// Whole-file reads refuse what is not a regular file, promptly: a FIFO with
// no writer would block in open() and /dev/zero would be read until memory
// runs out, so either hanging here is the failure.
#include "core/src/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/src/io/error.hpp"
#include "core/src/net/tls/mod.hpp"
#include "core/src/rt/mod.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vorn_support::testing::TempDir;

// Binds a Unix-domain socket at `path`: the socket file stays when the socket
// is closed.
fs::path socket_file(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  return path;
}

struct RefusedCase {
  const char* name;
  std::function<fs::path(const TempDir&)> make;
  std::error_condition code;
  const char* display;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const std::error_code not_regular = make_error_code(vorn_core::io::error::ErrorKind::NotRegularFile);
const std::error_condition not_regular_file = not_regular.default_error_condition();

class FsRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FsRefuses, WithItsReason) {
  TempDir dir;
  const fs::path path = GetParam().make(dir);
  auto bytes = vorn_core::fs::read_blocking(path);
  ASSERT_FALSE(bytes) << "read " << bytes->size() << " bytes";
  EXPECT_EQ(bytes.error().code(), GetParam().code);
  EXPECT_EQ(bytes.error().display(), GetParam().display);
  auto text = vorn_core::fs::read_to_string_blocking(path);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FsRefuses,
    ::testing::Values(
        RefusedCase{"fifo", [](const TempDir& d) { return d.fifo("q.sql"); }, not_regular_file,
                    "not a regular file (a FIFO)"},
        RefusedCase{"link_to_fifo",
                    [](const TempDir& d) { return d.symlink("q.sql", d.fifo("pipe")); }, not_regular_file,
                    "not a regular file (a FIFO)"},
        RefusedCase{"link_to_dev_zero", [](const TempDir& d) { return d.symlink("q.sql", "/dev/zero"); },
                    not_regular_file, "not a regular file (a character device)"},
        RefusedCase{"socket", [](const TempDir& d) { return socket_file(d.path() / "s"); }, not_regular_file,
                    "not a regular file (a socket)"},
        // The other failures keep the operating system's errors.
        RefusedCase{"directory", [](const TempDir& d) { return d.dir("sub"); },
                    std::make_error_condition(std::errc::is_a_directory), "Is a directory (os error 21)"},
        RefusedCase{"missing", [](const TempDir& d) { return d.path() / "missing.sql"; },
                    std::make_error_condition(std::errc::no_such_file_or_directory),
                    "No such file or directory (os error 2)"},
        RefusedCase{"dangling_link", [](const TempDir& d) { return d.symlink("q.sql", d.path() / "gone"); },
                    std::make_error_condition(std::errc::no_such_file_or_directory),
                    "No such file or directory (os error 2)"},
        // The system would open `q.sql` (the text before the NUL), another file.
        RefusedCase{"nul_in_path",
                    [](const TempDir& d) {
                      d.file("q.sql", "SELECT 1");
                      return fs::path((d.path() / "q.sql").native() + std::string("\0.bak", 5));
                    },
                    std::make_error_condition(std::errc::invalid_argument), "Invalid argument (os error 22)"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Fs, ReadsRegularFilesWhateverSizeTheyReport) {
  TempDir dir;
  auto empty = vorn_core::fs::read_to_string_blocking(dir.file("empty.sql", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  // A link to a regular file is followed.
  auto linked = vorn_core::fs::read_to_string_blocking(dir.symlink("link.sql", dir.file("q.sql", "SELECT 2")));
  ASSERT_TRUE(linked);
  EXPECT_EQ(*linked, "SELECT 2");
  // Regular, but its size is given as 0: read to the end all the same.
  auto proc = vorn_core::fs::read_to_string_blocking("/proc/self/status");
  ASSERT_TRUE(proc) << proc.error().display();
  EXPECT_NE(proc->find("Name:"), std::string::npos);
}

// Read into the buffer in one go when the file is as long as fstat said; the
// sizes around the read chunk and the one extra byte asked for come out whole.
TEST(Fs, ReadsWholeFilesAroundTheChunkSize) {
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::size_t size : {1u, 2u, 4095u, 16383u, 16384u, 16385u, 32768u, 50001u}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    const std::string name = std::to_string(size) + ".sql";
    const fs::path path = dir.file(name, content);
    auto text = vorn_core::fs::read_to_string_blocking(path);
    ASSERT_TRUE(text) << size;
    EXPECT_EQ(*text, content) << size;
    auto bytes = vorn_core::fs::read_blocking(path);
    ASSERT_TRUE(bytes) << size;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content) << size;
    auto listed = vorn_core::fs::read_known_regular_to_string_blocking(fd, name.c_str());
    ASSERT_TRUE(listed) << size;
    EXPECT_EQ(*listed, content) << size;
  }
  ::close(fd);
}

// A migration file the directory listing called regular is opened relative
// to the open directory; should it have become something else since, the
// opened descriptor still refuses it, without blocking.
TEST(Fs, ListedRegularEntryIsReadRelativeToItsDirectory) {
  TempDir dir;
  dir.file("1_a.sql", "SELECT 1");
  dir.fifo("2_b.sql");
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto text = vorn_core::fs::read_known_regular_to_string_blocking(fd, "1_a.sql");
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "SELECT 1");
  auto fifo = vorn_core::fs::read_known_regular_to_string_blocking(fd, "2_b.sql");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().display(), "not a regular file (a FIFO)");
  auto missing = vorn_core::fs::read_known_regular_to_string_blocking(fd, "3_c.sql");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  ::close(fd);
}

TEST(Fs, RuntimeReadRefusesAFifo) {
  TempDir dir;
  vorn_core::rt::Runtime rt;
  auto bytes = rt.block_on(vorn_core::fs::read(dir.fifo("ca.pem")));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().display(), "not a regular file (a FIFO)");
}

// A certificate file's other I/O errors show no path; this one names it.
TEST(Fs, CertificateFileThatIsAFifoIsNamed) {
  TempDir dir;
  const fs::path path = dir.fifo("ca.pem");
  const auto input = vorn_core::net::tls::CertificateInput::file(path);
  auto blocking = input.data_blocking();
  ASSERT_FALSE(blocking);
  EXPECT_EQ(blocking.error().code(), not_regular);
  EXPECT_EQ(blocking.error().display(), "not a regular file (a FIFO): " + path.string());
  vorn_core::rt::Runtime rt;
  auto awaited = rt.block_on(input.data());
  ASSERT_FALSE(awaited);
  EXPECT_EQ(awaited.error().display(), "not a regular file (a FIFO): " + path.string());
}

}  // namespace
