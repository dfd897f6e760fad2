# make run   – install what is needed, build, and start vododa on a ready-made program folder
# make test  – install what is needed, build, and run every test with CTest
# make deb   – the Debian package $(BUILD)/vododa_<version>_<arch>.deb
# make windows      – cross-build vododa.exe and its tests for Windows, and pack the portable zip
#                     and the installer ($(WINBUILD)/vododa-<version>-windows-x64.zip, …-setup.exe)
# make windows-test – run the Windows test programs under Wine
BUILD ?= build
DEMO  ?= $(BUILD)/demo
JOBS  ?= 2
WINBUILD ?= build-win
WINQT    ?= /tmp/winqt/qt6-mingw

.PHONY: all setup build run test clean demo deb setup-windows windows windows-test

all: build

setup:
	scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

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

setup-windows: setup
	scripts/setup-windows

$(WINBUILD)/build.ninja:
	cmake -S . -B $(WINBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(WINQT)/lib/cmake/Qt6/qt.toolchain.cmake \
	  -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(CURDIR)/packaging/windows/mingw-x86_64.cmake \
	  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake

windows: setup-windows $(WINBUILD)/build.ninja
	cmake --build $(WINBUILD) -j $(JOBS)
	cmake --build $(WINBUILD) --target windows-package

windows-test: windows
	scripts/windows-test $(WINBUILD) -j 1 -LE wine-sound

clean:
	rm -rf $(BUILD) $(WINBUILD)
