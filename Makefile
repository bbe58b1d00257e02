# Everything starts here: `make demo`, `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)
PRODUCTS := quendle ombrisk velloway

.PHONY: all setup configure build demo test install bench faceplates asan clean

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

bench: build
	@for p in $(PRODUCTS); do $(BUILD_DIR)/bin/$$p-bench; done

# Repaints the committed faceplate PNGs from the editor's geometry and the product table.
faceplates: build
	@$(BUILD_DIR)/bin/pelloric-faceplates resources

# VST3 into ~/.vst3 and LV2 into ~/.lv2, or below PREFIX.
install: build
	@for p in $(PRODUCTS); do \
	    mkdir -p $(PREFIX)/.vst3 $(PREFIX)/.lv2; \
	    rm -rf $(PREFIX)/.vst3/$$p.vst3 $(PREFIX)/.lv2/$$p.lv2; \
	    cp -r $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/VST3/$$p.vst3 $(PREFIX)/.vst3/; \
	    cp -r $(BUILD_DIR)/$${p}_artefacts/$(BUILD_TYPE)/LV2/$$p.lv2 $(PREFIX)/.lv2/; \
	    echo "installed $$p in $(PREFIX)/.vst3 and $(PREFIX)/.lv2"; \
	done

clean:
	@rm -rf $(BUILD_DIR) out
