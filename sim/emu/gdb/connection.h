// The byte stream to one gdb client. The real one is a TCP socket
// (gdb_socket.h); the tests use a scripted fake.
#pragma once

#include <string>
#include <string_view>

namespace tarn::emu::gdb {

class Connection {
 public:
  virtual ~Connection() = default;
  // Waits for bytes and appends them to *out; false once the client is gone.
  virtual bool read(std::string* out) = 0;
  // Appends the bytes already waiting, without blocking; false once the
  // client is gone.
  virtual bool poll(std::string* out) = 0;
  virtual bool write(std::string_view bytes) = 0;
};

}  // namespace tarn::emu::gdb
