// SPDX-License-Identifier: MIT
// The platform layer on Windows, on pipes that Windows itself makes (under Wine, Wine's): an
// empty pipe is a wait and one with data or without a writer is not, and a write to a pipe
// whose reader has gone is a broken pipe, whichever of its codes the system gives for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform.hpp"

namespace {

// A descriptor of the C runtime for `handle`, which it then owns.
int descriptor(HANDLE handle, int flags) {
  return _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
}

TEST(PlatformWindows, AnEmptyPipeIsAWaitAndOneWithDataOrWithoutAWriterIsNot) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  const int fd = descriptor(reader, _O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::read_would_wait(fd)) << "empty";

  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "7", 1, &written, nullptr));
  EXPECT_FALSE(platform::read_would_wait(fd)) << "a byte waiting";
  char byte = 0;
  ASSERT_EQ(_read(fd, &byte, 1), 1);
  EXPECT_TRUE(platform::read_would_wait(fd)) << "empty again";

  CloseHandle(writer);
  EXPECT_FALSE(platform::read_would_wait(fd)) << "no writer: a read ends the input at once";
  _close(fd);
}

struct BrokenPipeCase {
  const char* what;
  DWORD system_error;  // what the write gives
  HANDLE (*make)();    // the writing end of a pipe whose reader has gone
};

HANDLE anonymous_pipe_without_reader() {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!CreatePipe(&reader, &writer, nullptr, 0)) return INVALID_HANDLE_VALUE;
  CloseHandle(reader);
  return writer;
}

HANDLE named_pipe_disconnected() {
  const char* name = "\\\\.\\pipe\\personal_record_platform_test";
  HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                   4096, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return server;
  HANDLE client = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ConnectNamedPipe(server, nullptr);
  DisconnectNamedPipe(server);
  CloseHandle(server);
  return client;
}

TEST(PlatformWindows, AWriteToAPipeWithoutItsReaderIsABrokenPipe) {
  const BrokenPipeCase cases[] = {
      {"an anonymous pipe whose reader closed", ERROR_NO_DATA, anonymous_pipe_without_reader},
      {"a named pipe its server disconnected", ERROR_PIPE_NOT_CONNECTED, named_pipe_disconnected},
  };
  for (const BrokenPipeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE writer = c.make();
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const int fd = descriptor(writer, _O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::write_all(fd, "7\n", 2), EPIPE);
    // The code this case is for is the one the system gave (nothing has called it since).
    EXPECT_EQ(GetLastError(), c.system_error);
    _close(fd);
  }
}

}  // namespace
