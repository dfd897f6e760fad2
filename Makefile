# make run   – install what is needed, build, and start vododa on a ready-made program folder
# make test  – install what is needed, build, and run every test with CTest
# make deb   – the Debian package $(BUILD)/vododa_<version>_<arch>.deb
# make build-asan – the build of make test-asan alone
# make test-asan – every test built with AddressSanitizer and UndefinedBehaviorSanitizer, run once
# make fuzz  – the file readers fuzzed with libFuzzer, FUZZ_SECONDS seconds each
# make windows      – cross-build vododa.exe and its tests for Windows, and pack the portable zip
#                     and the installer ($(WINBUILD)/vododa-<version>-windows-x64.zip, …-setup.exe)
# make windows-test – run the Windows test programs under Wine
# make screenshots  – the pictures of the user's manual (docs/manual/images/), taken from the
#                     program's own windows under Xvfb (tests/manual/manualshots.cpp)
# make manual       – the user's manual as HTML pages in $(BUILD)/manual/ (also part of make build)
BUILD ?= build
DEMO  ?= $(BUILD)/demo
JOBS  ?= 2
WINBUILD ?= build-win
WINQT    ?= /tmp/winqt/qt6-mingw

.PHONY: all setup build run test clean demo deb build-asan test-asan fuzz fuzz-build fuzz-check \
	setup-windows windows windows-test screenshots manual

all: build

setup:
	scripts/setup

# Compiler outputs are cached (ccache, once scripts/setup has installed it) under names relative
# to this folder, so that another clone of the project reuses them.
CCACHE := $(shell command -v ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# The precompiled Qt headers (see CMakeLists.txt) are cached too: ccache then needs these
# sloppinesses, and its inode cache hashes the large header file once, not once per file
# compiled. In depend mode it takes the headers a file read from the compiler's own list
# instead of running the preprocessor once more for every file it has not seen.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_INODECACHE := true
export CCACHE_DEPEND := true

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/make-demo $(DEMO) $(BUILD)/vododa

run: demo
	VODODA_HOME=$(CURDIR)/$(DEMO) VODODA_POWER=$${VODODA_POWER:-dry-run} $(BUILD)/vododa

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

deb: build
	cd $(BUILD) && cpack -G DEB

# Only what the pictures need is built: the program and the picture taker.
screenshots: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target screenshots

manual: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target manual

setup-windows: setup
	scripts/setup-windows

$(WINBUILD)/build.ninja:
	cmake -S . -B $(WINBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(WINQT)/lib/cmake/Qt6/qt.toolchain.cmake \
	  -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(CURDIR)/packaging/windows/mingw-x86_64.cmake \
	  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)

windows: setup-windows $(WINBUILD)/build.ninja
	cmake --build $(WINBUILD) -j $(JOBS)
	cmake --build $(WINBUILD) --target windows-package

windows-test: windows
	scripts/windows-test $(WINBUILD) -j $(JOBS)

# The sanitizers' own options; tests/lsan.supp and tests/ubsan.supp name the faults of other
# libraries left out.
ASAN_BUILD ?= build-asan
SANITIZE := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/ubsan.supp

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_C_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DVODODA_SANITIZED=ON

build-asan: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	$(SAN_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -E package_deb

# libFuzzer targets (clang): fuzz/README says what each one reads.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_FINDINGS ?= fuzz/findings

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVODODA_FUZZ=ON -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)

fuzz-build: setup $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_FINDINGS)

# The corpus replayed and fuzzed briefly: a crash on a seed or a quick new one fails.
FUZZ_CHECK_SECONDS ?= 15
fuzz-check: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS) $(FUZZ_FINDINGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINBUILD)
