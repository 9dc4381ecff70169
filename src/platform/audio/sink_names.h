#pragma once
// A sink's name on its way to the sound server in module arguments, and the names the server
// then gives the sink. pactl splits module arguments at blanks unless a value is in quotes;
// PulseAudio and newer PipeWire read a backslash in a value as an escape, while PipeWire 0.3.65
// keeps it in the value. PulseAudio then keeps ASCII letters, digits, '.', '-' and '_' in a sink
// name and puts '_' in place of every other byte; PipeWire keeps the name as it read it.

#include <string>
#include <string_view>

namespace ondrel {

// Whether `name` goes as it stands: letters, digits, '.', '-' and '_' only.
bool isPlainSinkName(std::string_view name);

// The value of a module argument naming a sink `name`, for the server to read as one value: a
// plain name as it stands, any other in the kind of quote it does not hold, escaped only when it
// holds both (so that no server keeps a backslash it was not given otherwise).
std::string sinkNameArgument(std::string_view name);

// The name PulseAudio gives a sink asked for as `name`, once read (`name` itself when it keeps
// it).
std::string pulseSinkName(std::string_view name);

// Whether a server gives a sink named through sinkNameArgument(asked) the name `sinkName`, other
// than `asked` itself.
bool isServerSinkNameOf(std::string_view sinkName, std::string_view asked);

}  // namespace ondrel
