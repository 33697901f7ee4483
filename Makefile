# Front door: `make run` builds a release and starts the engine; `make test` builds and runs every test.
GENERATOR := -G Ninja
JOBS ?= 2

.PHONY: run test release sanitize tsan clean

release:
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/quarn

# Release tests first, then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build/sanitize $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)

# ThreadSanitizer build for the tests that run several search threads.
tsan:
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_TSAN=ON
	cmake --build build/tsan -j $(JOBS)

THREADED_TESTS := Parallel|ThreadsStress|SearchEngineTest|EngineTest\.(Isready|Ponder|Quit|EndOfInput)

test: release sanitize tsan
	ctest --test-dir build/release --output-on-failure -j $(JOBS)
	ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)
	ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -R '$(THREADED_TESTS)'

clean:
	rm -rf build
