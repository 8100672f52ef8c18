# Compile options every target of ours shares (not the third-party test framework).
add_library(vellio_options INTERFACE)
target_compile_features(vellio_options INTERFACE cxx_std_20)
target_compile_options(vellio_options INTERFACE -Wall -Wextra -Wshadow -Wconversion
  -Wno-sign-conversion $<$<BOOL:${VELLIO_WERROR}>:-Werror>
  # Results must not depend on whether a compiler fuses a * b + c: the arithmetic order of every
  # pass is part of its definition.
  -ffp-contract=off)
target_include_directories(vellio_options INTERFACE ${PROJECT_SOURCE_DIR})
