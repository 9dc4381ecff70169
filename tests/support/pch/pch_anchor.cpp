// The one source of the targets that carry the tests' precompiled headers.
