#pragma once
// The views reach the shared layer below them through the kit they already include.
#include "uikit/kit_accessible.h"
