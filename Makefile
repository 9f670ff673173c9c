# Shorthands for the CMake presets. Each installs the packages that it lacks.

JOBS ?= $(shell nproc)
BENCH_OBJECTS ?= 100000 1000000
PREFIX ?= /usr/local
NEED := scripts/need g++ cmake ninja-build
LIBRARY := objectmodel metadata storage keys indextrees database navigation module
SOURCES = $(shell find include $(LIBRARY) tests bench examples -name '*.h' -o -name '*.cpp')

# $(call build,PRESET[,TARGETS])
build = cmake --preset $1 --log-level=WARNING && cmake --build build/$1 -j $(JOBS) $(if $2,--target $2)
run_tests = ctest --test-dir build/$1 -j $(JOBS) --output-on-failure --no-tests=error

.PHONY: example install test-package bench-small
.PHONY: test test-sanitize test-big-endian fuzz bench lint format clean

test:
	@$(NEED) libgtest-dev locales
	$(call build,default)
	$(call run_tests,default)

test-sanitize:
	@$(NEED) libgtest-dev locales clang libclang-rt-dev
	$(call build,sanitize)
	UBSAN_OPTIONS=print_stacktrace=1 $(call run_tests,sanitize)

test-big-endian:
	@$(NEED) googletest locales g++-powerpc-linux-gnu qemu-user
	$(call build,big-endian)
	$(call run_tests,big-endian)

# The fuzzer of damaged files, on all cores. Its findings land in build/fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := -O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link \
    -fno-sanitize-recover=all

fuzz:
	@$(NEED) clang libclang-rt-dev
	cmake --preset sanitize -B build/fuzz --log-level=WARNING -DKIV_BUILD_FUZZ=ON \
	    -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"
	cmake --build build/fuzz -j $(JOBS) --target kiv_fuzz
	mkdir -p build/fuzz/corpus
	build/fuzz/tests/kiv_fuzz build/fuzz/corpus tests/system/corpus -fork=$(JOBS) \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
	    -close_fd_mask=1 -artifact_prefix=build/fuzz/

test-package:
	@$(NEED) pkg-config
	tests/package/run

example:
	@$(NEED)
	$(call build,release,People)
	@cd build/release/examples && ./People

install:
	@$(NEED)
	cmake --preset release --log-level=WARNING -DBUILD_SHARED_LIBS=$(or $(BUILD_SHARED_LIBS),OFF)
	cmake --build build/release -j $(JOBS) --target kiv
	cmake --install build/release --prefix "$(PREFIX)"

bench:
	@$(NEED) libsqlite3-dev liblmdb-dev
	$(call build,bench)
	build/bench/bench/kiv_bench build/bench.csv $(BENCH_OBJECTS)
	build/bench/bench/kiv_growth $(lastword $(BENCH_OBJECTS))

# The benchmark at a size that only shows that it still runs and that the engines agree.
bench-small:
	$(MAKE) bench BENCH_OBJECTS=2000

lint:
	@$(NEED) clang clang-format clang-tidy
	@scripts/check-layers
	@clang-format --dry-run -Werror $(SOURCES)
	cmake --preset release --log-level=WARNING
	find $(LIBRARY) -name '*.cpp' | xargs -P $(JOBS) -n 4 clang-tidy --quiet -p build/release
	find include -name '*.h' | sed 's|include/||' | xargs -P $(JOBS) -I HEADER \
	    c++ -std=c++20 -Wall -Wextra -Werror -Iinclude -fsyntax-only -include HEADER -x c++ /dev/null

format:
	@scripts/need clang-format
	@clang-format -i $(SOURCES)

clean:
	rm -rf build
