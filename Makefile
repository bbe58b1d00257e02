# Everything starts here: `make demo`, `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)
PRODUCTS := quendle ombrisk velloway

.PHONY: all setup configure build demo test install bench faceplates asan tsan fuzz clean
.PHONY: test-arm64

all: build

setup:
	@./scripts/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@./scripts/demo.sh $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Our products beside Dragonfly Room Reverb (installed here if missing), all hosted as LV2 in one
# process, then each product's own benchmark; a virtual display lets it time the editor too.
bench: build
	@./scripts/setup-debian.sh dragonfly-reverb-lv2
	@xvfb-run -a $(BUILD_DIR)/bin/pelloric-side-by-side

# Repaints the committed faceplate PNGs from the editor's geometry and the product table.
faceplates: build
	@$(BUILD_DIR)/bin/pelloric-faceplates resources

# Debian packages, one per format and a metapackage, into PACKAGE_DIR; lintian checks them.
PACKAGE_DIR ?= $(BUILD_DIR)/packages
.PHONY: package
package: build
	@rm -rf $(PACKAGE_DIR)
	@cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(abspath $(PACKAGE_DIR)) >$(BUILD_DIR)/cpack.log 2>&1 \
	    || { cat $(BUILD_DIR)/cpack.log; exit 1; }
	@lintian --fail-on error $(PACKAGE_DIR)/*.deb
	@ls $(PACKAGE_DIR)/*.deb

# VST3 into ~/.vst3 and LV2 into ~/.lv2, or below PREFIX.
install: build
	@for p in $(PRODUCTS); do \
	    mkdir -p $(PREFIX)/.vst3 $(PREFIX)/.lv2; \
	    rm -rf $(PREFIX)/.vst3/$$p.vst3 $(PREFIX)/.lv2/$$p.lv2; \
	    cp -r $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/VST3/$$p.vst3 $(PREFIX)/.vst3/; \
	    cp -r $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/LV2/$$p.lv2 $(PREFIX)/.lv2/; \
	    echo "installed $$p in $(PREFIX)/.vst3 and $(PREFIX)/.lv2"; \
	done

# The engine and its tests for 64-bit Arm, whose vector code is NEON (as on Apple Silicon):
# cross-compiled with Debian's toolchain, GoogleTest from its packaged sources, run under QEMU.
ARM64_DIR ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest
test-arm64:
	@./scripts/setup-debian.sh $(ARM64_PACKAGES)
	@cmake -S . -B $(ARM64_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/aarch64-linux-gnu.cmake \
	    -DPELLORIC_ENGINE_ONLY=ON -DPELLORIC_BUILD_BENCHMARKS=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ARM64_DIR) -j $(JOBS)
	@cd $(ARM64_DIR) && ctest --output-on-failure -j $(JOBS)

# Sanitizer builds live in their own folders; benchmarks are left out of them.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
SANITIZER_CMAKE_ARGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORIC_BUILD_BENCHMARKS=OFF $(CMAKE_ARGS)
export UBSAN_OPTIONS ?= print_stacktrace=1
export TSAN_OPTIONS ?= halt_on_error=1 second_deadlock_stack=1

# Every test, the hosted ones included, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: setup
	@cmake -S . -B $(ASAN_DIR) $(SANITIZER_CMAKE_ARGS) -DPELLORIC_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# The audio thread rendering while the message thread changes everything, under ThreadSanitizer.
tsan: setup
	@cmake -S . -B $(TSAN_DIR) $(SANITIZER_CMAKE_ARGS) -DPELLORIC_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(PRODUCTS:%=%-tests)
	@for p in $(PRODUCTS); do $(TSAN_DIR)/bin/$$p-tests --gtest_filter='Concurrency.*' || exit 1; done

# libFuzzer on host state and user preset files, each for FUZZ_SECONDS; an input taking longer
# than FUZZ_INPUT_SECONDS counts as a hang. New findings land in
# $(FUZZ_DIR)/findings/<target>; copy the ones worth keeping into tests/fuzz/corpus/<target>,
# which the ordinary tests replay.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_INPUT_SECONDS ?= 10
FUZZ_TARGETS := state preset
fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(SANITIZER_CMAKE_ARGS) -DPELLORIC_FUZZ=ON -DPELLORIC_SANITIZE=address,undefined >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS:%=pelloric-fuzz-%)
	@for t in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/findings/$$t; \
	    $(FUZZ_DIR)/bin/pelloric-fuzz-$$t -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_INPUT_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=$(FUZZ_DIR)/findings/$$t/ $(FUZZ_DIR)/corpus/$$t tests/fuzz/corpus/$$t || exit 1; \
	done

clean:
	@rm -rf $(BUILD_DIR) out
