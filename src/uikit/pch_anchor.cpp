// The one source of the target that carries the widget libraries' precompiled header.
