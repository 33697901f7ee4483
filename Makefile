# Front door: `make run` builds the two programs and starts the engine; `make test` builds and runs
# every test. `make EXE=path` builds the popcnt program alone and copies it to path (as testing
# frameworks build engines); `make install` puts both programs in $(DESTDIR)$(PREFIX)/bin.
GENERATOR := -G Ninja
JOBS ?= 2
PREFIX ?= /usr/local

# A compiler given on the command line or in the environment (CXX=clang++) is the one CMake uses.
ifneq ($(filter command line environment environment override,$(origin CXX)),)
COMPILER := -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: run programs test release sanitize tsan tune install clean

ifdef EXE
# A build folder of its own (one per compiler), without the tests: the frameworks' machines need
# no GoogleTest.
EXE_BUILD := build/exe$(if $(COMPILER),-$(notdir $(firstword $(CXX))))
release:
	cmake -S . -B $(EXE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUARN_TESTS=OFF $(COMPILER)
	cmake --build $(EXE_BUILD) -j $(JOBS) --target quarn_popcnt
	cp $(EXE_BUILD)/quarn_popcnt $(EXE)
else
release:
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(COMPILER)
	cmake --build build/release -j $(JOBS)
endif

# The players' build: the two programs alone, without the tests, so GoogleTest is not needed. Its
# output goes to standard error, so that the first line on standard output is the engine's.
programs:
	@cmake -S . -B build/run $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUARN_TESTS=OFF $(COMPILER) >&2
	@cmake --build build/run -j $(JOBS) --target quarn quarn_popcnt >&2

# The faster program where the processor counts bits itself, the portable one elsewhere.
run: programs
	@if grep -qw popcnt /proc/cpuinfo; then exec ./build/run/quarn_popcnt; else exec ./build/run/quarn; fi

# Release tests first, then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build/sanitize $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)

# The tuning build: the search constants become UCI spin options (build/tune/quarn_popcnt), for
# tools/spsa.py.
tune:
	cmake -S . -B build/tune $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUARN_TUNE=ON -DQUARN_TESTS=OFF
	cmake --build build/tune -j $(JOBS) --target quarn_popcnt

# ThreadSanitizer build for the tests that run several search threads.
tsan:
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_TSAN=ON
	cmake --build build/tsan -j $(JOBS)

THREADED_TESTS := Parallel|ThreadsStress|SearchEngineTest|EngineTest\.(Isready|Ponder|Quit|EndOfInput)|NetworkOptions\.Searches

test: release sanitize tsan
	ctest --test-dir build/release --output-on-failure -j $(JOBS)
	ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)
	ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -R '$(THREADED_TESTS)'

install: programs
	DESTDIR="$(DESTDIR)" cmake --install build/run --prefix "$(PREFIX)"

clean:
	rm -rf build
