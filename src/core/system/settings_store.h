#pragma once
// The settings store for code that also uses the audio layer. The equaliser vocabulary declares a
// function ondrel::detail(EQKind) while the host clock opens a namespace ondrel::detail, so one
// translation unit cannot see both as they are; here the clock's header comes first and the
// equaliser's `detail` is seen under another name. Include this before any other header.

#include "platform/clock/host_clock.h"

#define detail eqKindDetail
#include "core/settings/eq_preset.h"
#include "core/settings/settings.h"
#undef detail
