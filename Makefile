# Thin wrapper over CMake; scripts/ hold the steps.
.PHONY: run test bench deps fuzz replay install clean

deps:
	bash scripts/install-deps

run: deps
	bash scripts/run

test: deps
	bash scripts/test

bench: deps
	bash scripts/bench

fuzz: deps
	bash scripts/fuzz

replay: deps
	bash scripts/replay

install: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j "$$(nproc)" --target tavelquill
	cmake --install build

clean:
	rm -rf build build-fuzz
