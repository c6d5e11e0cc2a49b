# The compiler cache settings of the build scripts (tools/run-main.sh,
# tools/run-tests.sh), sourced with $root set to the tree; a value already in
# the environment is kept.
# The compiler cache (ccache, when installed) serves every checkout of the tree:
# paths under the tree are hashed relative to it and the build directory is left
# out, so a fresh clone reuses what an earlier run compiled. Its depend mode
# takes the headers from the compiler's dependency list instead of running the
# preprocessor once more, so a compilation the cache cannot serve costs next to
# nothing extra. The precompiled headers (the engine's and the tests') are
# cached too, and so are the units that use them: they define nothing the cache
# would have to see, and without this sloppiness ccache refuses every unit
# compiled with a precompiled header.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
