# make run   – install what is needed, build, and start vododa on a ready-made program folder
# make test  – install what is needed, build, and run every test with CTest
# make deb   – the Debian package $(BUILD)/vododa_<version>_<arch>.deb
BUILD ?= build
DEMO  ?= $(BUILD)/demo
JOBS  ?= 2

.PHONY: all setup build run test clean demo deb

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

clean:
	rm -rf $(BUILD)
