# Everything starts here: `make demo`, `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)
PRODUCTS := quendle ombrisk velloway

.PHONY: all setup configure build demo test test-arm64 test-clones install bench faceplates asan tsan fuzz fuzz-ci clean

all: build

setup:
	@./scripts/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@./scripts/demo.sh $(BUILD_DIR)

# The listening page's test opens it in a real browser.
TEST_PACKAGES := chromium
test: build
	@./scripts/setup-debian.sh $(TEST_PACKAGES)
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

# VST3 into ~/.vst3, LV2 into ~/.lv2 and CLAP into ~/.clap, or below PREFIX.
install: build
	@for p in $(PRODUCTS); do \
	    mkdir -p $(PREFIX)/.vst3 $(PREFIX)/.lv2 $(PREFIX)/.clap; \
	    rm -rf $(PREFIX)/.vst3/$$p.vst3 $(PREFIX)/.lv2/$$p.lv2; \
	    cp -r $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/VST3/$$p.vst3 $(PREFIX)/.vst3/; \
	    cp -r $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/LV2/$$p.lv2 $(PREFIX)/.lv2/; \
	    cp $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/CLAP/$$p.clap $(PREFIX)/.clap/; \
	    echo "installed $$p in $(PREFIX)/.vst3, $(PREFIX)/.lv2 and $(PREFIX)/.clap"; \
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

# The engine tests again on emulated x86-64 processors: the loader picks each one's own build of
# the vector loops, and this machine would only ever run its best. Haswell has AVX2 but no
# AVX-512; qemu64 has neither.
CLONE_CPUS := Haswell qemu64
test-clones: build
	@./scripts/setup-debian.sh qemu-user
	@./scripts/test-clones.sh $(BUILD_DIR)/bin/pelloric-engine-tests $(JOBS) $(CLONE_CPUS)

# Sanitizer builds live in their own folders; benchmarks are left out of them.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
SANITIZER_CMAKE_ARGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORIC_BUILD_BENCHMARKS=OFF $(CMAKE_ARGS)
export UBSAN_OPTIONS ?= print_stacktrace=1
export TSAN_OPTIONS ?= halt_on_error=1 second_deadlock_stack=1

# Every test, the hosted ones included, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: setup
	@./scripts/setup-debian.sh $(TEST_PACKAGES)
	@cmake -S . -B $(ASAN_DIR) $(SANITIZER_CMAKE_ARGS) -DPELLORIC_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# The audio thread rendering while the message thread changes everything, under ThreadSanitizer.
tsan: setup
	@cmake -S . -B $(TSAN_DIR) $(SANITIZER_CMAKE_ARGS) -DPELLORIC_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(PRODUCTS:%=%-tests)
	@for p in $(PRODUCTS); do $(TSAN_DIR)/bin/$$p-tests --gtest_filter='Concurrency.*' || exit 1; done

# libFuzzer on host state, user preset files and the audio path (one target per product), each
# for FUZZ_SECONDS and seeded with the kept corpus, FUZZ_JOBS targets at a time; an input taking
# longer than FUZZ_INPUT_SECONDS counts as a hang, and any finding fails. New findings land in
# $(FUZZ_DIR)/findings/<target>; copy the ones worth keeping into tests/fuzz/corpus/<corpus>,
# which the ordinary tests replay. `make fuzz-ci` is CI's run: both cores, FUZZ_CI_SECONDS each.
# FUZZ_RUNS=N runs each target for N inputs instead, split over FUZZ_WORKERS processes that share
# its corpus (libFuzzer's own fork mode restarts its jobs too often to be worth it here), e.g.
# `make fuzz FUZZ_TARGETS=preset FUZZ_RUNS=10000000 FUZZ_WORKERS=2`.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CI_SECONDS ?= 90
FUZZ_JOBS ?= 1
FUZZ_INPUT_SECONDS ?= 10
FUZZ_RUNS ?=
FUZZ_WORKERS ?= 1
FUZZ_TARGETS ?= state preset process-quendle process-ombrisk process-velloway
fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(SANITIZER_CMAKE_ARGS) -DPELLORIC_FUZZ=ON -DPELLORIC_SANITIZE=address,undefined >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS:%=pelloric-fuzz-%)
	@$(MAKE) --no-print-directory -j $(FUZZ_JOBS) $(FUZZ_TARGETS:%=fuzz-run-%)

# One target: its log in $(FUZZ_DIR)/logs (<target>.log, or .log.<n> per process when counting over
# several), its totals printed, its last lines when it finds something.
fuzz-run-%:
	@corpus=$$(echo $* | cut -d- -f1); log=$(FUZZ_DIR)/logs/$*.log; \
	mkdir -p $(FUZZ_DIR)/corpus/$* $(FUZZ_DIR)/findings/$* $(FUZZ_DIR)/logs; \
	if [ -n "$(FUZZ_RUNS)" ]; then \
	    workers=$(FUZZ_WORKERS); limit=-runs=$$(( ($(FUZZ_RUNS) + $(FUZZ_WORKERS) - 1) / $(FUZZ_WORKERS) )); \
	else \
	    workers=1; limit=-max_total_time=$(FUZZ_SECONDS); \
	fi; \
	rm -f $$log $$log.*; start=$$(date +%s); pids=""; \
	for w in $$(seq $$workers); do \
	    out=$$log; if [ $$workers -gt 1 ]; then out=$$log.$$w; fi; \
	    $(FUZZ_DIR)/bin/pelloric-fuzz-$* $$limit -timeout=$(FUZZ_INPUT_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=$(FUZZ_DIR)/findings/$*/ $(FUZZ_DIR)/corpus/$* tests/fuzz/corpus/$$corpus >$$out 2>&1 & \
	    pids="$$pids $$!"; \
	done; \
	failed=0; for pid in $$pids; do wait $$pid || failed=1; done; \
	if [ $$failed -ne 0 ]; then \
	    tail -n 60 $$log*; echo "fuzzing $* found a problem: see $(FUZZ_DIR)/findings/$*"; exit 1; \
	fi; \
	total=$$(cat $$log* | awk '/^stat::number_of_executed_units/ { n += $$2 } END { print n + 0 }'); \
	rates=$$(cat $$log* | awk '/^stat::average_exec_per_sec/ { printf "%s%s", sep, $$2; sep = " and " }'); \
	echo "fuzzed $* for $$total inputs in $$(( $$(date +%s) - start )) s, $$rates inputs/s per process"

fuzz-ci:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_CI_SECONDS) FUZZ_JOBS=2

clean:
	@rm -rf $(BUILD_DIR) out
