# Two commands matter: `make run` and `make test`. Both install what is
# missing first (scripts/install-deps.sh).
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
# Benchmarks are built with the program except for `make test`, which runs none.
BENCH ?= ON
PORT ?= 8710
# The updater: off in the test build; `make run` points it at the demo server
# with a demo key made once in $(BUILD)/update-demo/.
UPDATE_SERVER ?=
UPDATE_PUBKEY ?=

.PHONY: run test deps ui native windows package test-native test-ui test-server test-e2e test-window test-wine test-sanitize test-package bench clean

deps:
	@bash scripts/install-deps.sh

ui: deps
	npm run build

native: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVANTOR_BENCH=$(BENCH) \
	  -DVANTOR_UPDATE_SERVER="$(UPDATE_SERVER)" -DVANTOR_UPDATE_PUBKEY="$(UPDATE_PUBKEY)" $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# The Windows program, cross-built: build-win/vantor.exe (stripped, the UI
# inside). The same tree and settings as the wine tier, so neither reconfigures
# the other.
windows: ui
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON -DVANTOR_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
	  -DVANTOR_UPDATE_SERVER="$(UPDATE_SERVER)" -DVANTOR_UPDATE_PUBKEY="$(UPDATE_PUBKEY)" $(CMAKE_FLAGS)
	cmake --build build-win -j$(JOBS) --target vantor

# Only the program itself: the test suites and benchmarks are not needed to run it.
run: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVANTOR_UPDATE_SERVER=http://127.0.0.1:$(PORT) \
	  -DVANTOR_UPDATE_PUBKEY="$$(node scripts/update-key.mjs $(BUILD)/update-demo)" $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target vantor
	@bash scripts/run.sh

test: BENCH = OFF
test: native
	@bash scripts/test.sh

test-native: native
	@bash scripts/test.sh native

test-ui: ui
	@bash scripts/test.sh ui

test-server: deps
	@bash scripts/test.sh server

test-e2e: native
	@bash scripts/test.sh e2e

test-window: native
	@bash scripts/test.sh window

test-wine: deps
	@bash scripts/test.sh wine

test-sanitize: deps
	@bash scripts/test.sh sanitize

# The installers, into build-pkg/: the .deb from the native build, the .msi from
# the Windows program (build-win/vantor.exe).
package: native windows
	@bash scripts/package.sh

test-package: native
	@bash scripts/test.sh package

bench: native
	@bash scripts/bench.sh

clean:
	rm -rf $(BUILD) build-* dist
