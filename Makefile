# The two set-up commands of the README: `make test` and `make run`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# CI turns warnings into errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: all bootstrap configure build test test-native test-sanitize run clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD_DIR)/build.ninja:
	@scripts/bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKOLVEX_WERROR=$(WERROR)

configure: bootstrap $(BUILD_DIR)/build.ninja

build: configure
	@scripts/build-ui
	cmake --build $(BUILD_DIR)

# Every suite: native (ctest), interface and end-to-end.
test: build
	@scripts/test $(BUILD_DIR)

# Only the native suites, for a quick loop while working on C++.
test-native: configure
	cmake --build $(BUILD_DIR)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$$(nproc)

# The native suites built with AddressSanitizer + UndefinedBehaviorSanitizer (every suite, in
# build-asan) and with ThreadSanitizer (the threaded modules, in build-tsan); $(BUILD_DIR) is untouched.
test-sanitize: bootstrap
	@scripts/test-sanitize

run: build
	@scripts/run $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
