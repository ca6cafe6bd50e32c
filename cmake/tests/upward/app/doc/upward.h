#pragma once
// A document header that reaches up into the shell, for the include check's own test.
#include "app/gpu/gpu.h"
#include "app/shell/app.h"
