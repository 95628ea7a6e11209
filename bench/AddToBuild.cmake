# Included through -DCMAKE_PROJECT_INCLUDE by scripts/bench.sh, so the
# benchmarks build whether or not the top-level CMakeLists.txt lists bench/.
# The inclusion runs when the top-level directory is done, once every
# library exists; bench/CMakeLists.txt skips itself if it was added already.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
