#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The calling thread's last platform error: 0 for none. Platform code that fails
// stores its error code here (an errno value); nothing clears it on success.
uint32_t LastError();
void SetLastError(uint32_t code);
// Stores the current errno as the last error.
void SetLastErrorFromErrno();

// The system's text for an error code; empty for 0.
std::string ErrorText(uint32_t code);

} // namespace platform
