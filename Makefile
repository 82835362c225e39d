# Short names for the CMake presets. Each goal first installs the packages that it lacks.

JOBS ?= $(shell getconf _NPROCESSORS_ONLN)
FUZZ_SECONDS ?= 15

BUILD_PACKAGES := g++ cmake ninja-build
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev
CLANG_PACKAGES := $(TEST_PACKAGES) clang libclang-rt-dev
WINDOWS_PACKAGES := $(TEST_PACKAGES) g++-mingw-w64-x86-64-posix googletest wine wine64

SOURCES = $(shell find include platform src tests benchmarks examples -name '*.h' -o -name '*.cpp')

configure = cmake --preset $(1) --log-level=WARNING $(2) >/dev/null
build = $(call configure,$(1),$(2)) && cmake --build build/$(1) -j $(JOBS)
test = $(call build,$(1),$(2)) && ctest --test-dir build/$(1) -j $(JOBS) --output-on-failure

.NOTPARALLEL:
.PHONY: test release demo test-demo plot bench format lint test-asan test-tsan test-windows test-install fuzz check clean

test: release
	@scripts/need tshark
	ctest --test-dir build/release -j $(JOBS) --output-on-failure

release:
	@scripts/need $(TEST_PACKAGES)
	$(call build,release)

demo:
	@scripts/need $(BUILD_PACKAGES) libcli11-dev
	$(call build,demo)
	@for road in legacy freshapi estimator; do \
	  printf '\n$$ build/demo/bin/simulated_call --road %s\n' $$road; \
	  build/demo/bin/simulated_call --road $$road --csv build/demo/$$road.csv || exit; \
	done

test-demo: demo
	ctest --test-dir build/demo --output-on-failure

plot: demo
	@scripts/need gnuplot-nox
	gnuplot -c examples/simulated_call/plot.gnuplot build/demo docs/demo.png

bench: release
	for program in build/release/bin/*_benchmark; do $$program $(BENCH_FLAGS) || exit; done

format:
	@scripts/need clang-format
	@clang-format -i $(SOURCES)

lint:
	@scripts/need $(CLANG_PACKAGES) clang-format clang-tidy
	scripts/check-includes
	@clang-format --dry-run --Werror $(SOURCES)
	$(call configure,asan)
	find platform src -name '*.cpp' ! -name '*_windows.cpp' | xargs -P $(JOBS) -n 4 clang-tidy --quiet -p build/asan

test-asan test-tsan: test-%:
	@scripts/need $(CLANG_PACKAGES) tshark
	$(call test,$*)

test-windows:
	@scripts/need $(WINDOWS_PACKAGES)
	$(call build,windows)
	scripts/run-under-wine cmd /c exit
	ctest --test-dir build/windows -j $(JOBS) --output-on-failure

test-install: release
	rm -rf build/installed build/embedding
	cmake --install build/release --prefix build/installed >/dev/null
	cmake -S examples/embedding -B build/embedding -G Ninja -DCMAKE_PREFIX_PATH=$(CURDIR)/build/installed >/dev/null
	cmake --build build/embedding
	build/embedding/embedding

fuzz:
	@scripts/need $(CLANG_PACKAGES)
	$(call test,fuzz,-DLUMO_FUZZ_SECONDS=$(FUZZ_SECONDS))

check: lint test-demo test-install fuzz test-asan test-tsan test-windows test

clean:
	rm -rf build
