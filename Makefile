# Front door: `make run` builds a release and starts the engine; `make test` builds and runs every test.
GENERATOR := -G Ninja
JOBS ?= 2

.PHONY: run test release sanitize clean

release:
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/quarn

# Release tests first, then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build/sanitize $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)

test: release sanitize
	ctest --test-dir build/release --output-on-failure -j $(JOBS)
	ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

clean:
	rm -rf build
