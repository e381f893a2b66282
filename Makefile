# make run   - install what is missing, build, start the demo (needs a display)
# make install [PREFIX=/usr/local] - build optimised and install the programs, libraries, headers and CMake package
# make test  - install what is missing, build optimised with warnings as errors, then build with
#              sanitizers and run the whole suite
#              (beside a throwaway PostgreSQL cluster, tools/with-postgres.sh)
# make bench - build optimised and run the benchmarks
# make bench-judge - the timed runs of westgard-judge against a plain SQLite loop, numpy and a plain CSV judge
# make fuzz-csv - the CSV reader under libFuzzer (clang), FUZZ_SECONDS long (60)

PACKAGES := cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libsqlite3-dev sqlite3 \
            libgtest-dev libgmock-dev libbenchmark-dev \
            xvfb xauth libx11-dev libxtst-dev jwm locales fonts-dejavu-core \
            libpq-dev postgresql poppler-utils python3-hl7 libssl-dev libfontconfig-dev
# Only for the timed runs of westgard-judge (judge/benchmarks/numpy_judge.py) and of the review's export.
BENCH_PACKAGES := python3-numpy time
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS := $(shell nproc)
PREFIX ?= /usr/local

.PHONY: run install test bench bench-judge bench-export fuzz-csv deps clean build/release/demo/westgard-demo

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build/release/demo/westgard-demo: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWESTGARD_BUILD_TESTS=OFF
	cmake --build build/release -j$(JOBS)

run: build/release/demo/westgard-demo
	./build/release/demo/westgard-demo

install: build/release/demo/westgard-demo
	@if [ -w "$(PREFIX)" ] || mkdir -p "$(PREFIX)" 2>/dev/null; then cmake --install build/release --prefix "$(PREFIX)"; \
	else sudo cmake --install build/release --prefix "$(PREFIX)"; fi

test: deps
	cmake -S . -B build/werror -DCMAKE_BUILD_TYPE=Release -DWESTGARD_WERROR=ON -DWESTGARD_BUILD_TESTS=OFF
	cmake --build build/werror -j$(JOBS)
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DWESTGARD_SANITIZE=ON
	cmake --build build/test -j$(JOBS)
	cd build/test && ../../tools/with-postgres.sh ctest --output-on-failure -j$(JOBS)

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DWESTGARD_BUILD_TESTS=OFF -DWESTGARD_BUILD_BENCHMARKS=ON
	cmake --build build/bench -j$(JOBS)
	./build/bench/platform/data/benchmarks/data_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	./build/bench/rules/benchmarks/rules_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	./build/bench/rules/benchmarks/series_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	./build/bench/rules/benchmarks/engine_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	./build/bench/charts/benchmarks/charts_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	review/benchmarks/time-open.sh build/bench 5
	tools/with-postgres.sh ./build/bench/store/benchmarks/store_benchmarks --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	tools/with-postgres.sh store/benchmarks/time-import-floor.sh build/bench 3
	store/benchmarks/time-decide.sh build/bench 11
	lab/benchmarks/time-lab.sh build/bench 11
	./build/bench/plan/benchmarks/plan_benchmarks --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	plan/benchmarks/time-power.sh build/bench 5
	tools/with-postgres.sh ./build/bench/connect/benchmarks/connect_benchmarks --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	lab/benchmarks/time-status.sh build/bench 11
	lab/benchmarks/time-lab-start.sh build/bench 11

bench-judge:
	$(MAKE) bench EXTRA_PACKAGES="$(BENCH_PACKAGES)"
	/usr/bin/python3 judge/benchmarks/time_judge.py --build build/bench
	/usr/bin/python3 judge/benchmarks/time_csv_judge.py --build build/bench
	/usr/bin/python3 judge/benchmarks/time_csv_runs_judge.py --build build/bench

bench-export:
	$(MAKE) bench EXTRA_PACKAGES="$(BENCH_PACKAGES)"
	review/benchmarks/time-export.sh build/bench
	review/benchmarks/time-export.sh build/bench 7 1000000 csv
	/usr/bin/python3 judge/benchmarks/time_runs_judge.py --build build/bench

FUZZ_SECONDS := 60
fuzz-csv:
	$(MAKE) deps EXTRA_PACKAGES="clang libclang-rt-14-dev"
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWESTGARD_BUILD_DEMO=OFF -DWESTGARD_BUILD_TESTS=OFF -DWESTGARD_BUILD_FUZZERS=ON
	cmake --build build/fuzz -j$(JOBS) --target csv_reader_fuzzer
	mkdir -p build/fuzz/corpus
	./build/fuzz/sources/fuzz/csv_reader_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build/fuzz/corpus sources/fuzz/corpus

clean:
	rm -rf build
