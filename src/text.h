#pragma once

#include "platform.h"

#include <string>

// The launcher's text, in the character type of the platform's command lines:
// UTF-16 on Windows, the bytes it was given elsewhere.
using text = std::basic_string<TCHAR>;
