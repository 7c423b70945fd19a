#pragma once

#include <functional>
#include <string>

namespace ondrel::render
{
// Temporary files that go when a termination signal (interrupt, terminate, hang-up, a closed
// pipe) ends the process, on whichever thread it arrives.
//
// A file is registered before it exists, so that a signal arriving at any moment finds it;
// removing a name that does not exist yet is harmless. Once the handler has begun, no new
// temporary file is made.

// Registers `name` and runs `create`, which makes the file and returns 0 or an errno value. When
// creation fails the name is forgotten again. Returns `create`'s result, or EINTR without calling
// it when the process is already being ended by a signal.
int createTemporary(const std::string& name, const std::function<int()>& create);

// The file is gone or renamed: a signal no longer removes it.
void forgetTemporary(const std::string& name);
} // namespace ondrel::render
