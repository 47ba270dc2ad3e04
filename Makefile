# make run   installs what is missing, configures, builds, puts the hub's whisper-base into the
#            user's models folder once (scripts/install-user-model), installs the build's signed
#            facts pack into the user's knowledge folder (scripts/install-facts-pack) and starts vireth
# make test  the same, then runs the whole test suite and lists the test cases that skipped; with
#            VIRETH_SANITIZE=1 it then also builds
#            the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer (in build-sanitize)
#            and runs every test there
# make package  builds the Debian package of the install rules into build/ (vireth_VERSION_amd64.deb)
# make bench builds the benchmarks (build/bin/*-bench), which `make test` does not build
# make peer-bench  times the engine's whisper against faster-whisper on the human test speech
#            (scripts/peer-bench, in <build>/bench-env, never made in CI)
# make phoneme-bench  the voice's pronunciation against misaki on 2,000 common words and 200
#            sentences (scripts/phoneme-bench, in <build>/bench-env; report in <build>/phoneme-bench/)
# make reference  records the hub's own implementations' outputs (in <build>/reference-env,
#            never made in CI): the chat model's reference ids and prompts, its greedy replies
#            to the editor's, Write's and Ask's prompts (engine/tools/tests/data/*.json), and
#            whisper (tiny and base) on the human test speech into engine/tools/tests/reference/*.json,
#            and the graph skeletons of wav2vec2 and whisper-tiny exported with torch, with torch's
#            outputs (libs/onnx/tests/hub-graphs, scripts/make_graph_skeletons.py)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
# Most tests spend their time waiting (on X servers, sound servers, timers), so the suite runs two
# tests per CPU, and at least four more tests than CPUs (on two CPUs four tests left a third of
# the processor time unused).
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) > $(JOBS) + 4 ? 2 * $(JOBS) : $(JOBS) + 4 )))

.PHONY: deps configure build run test package sanitize-test bench peer-bench phoneme-bench reference clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/install-user-model $(BUILD) || true
	@bash scripts/install-facts-pack $(BUILD) || true
	@$(BUILD)/bin/vireth

# After the run, the GoogleTest cases that skipped, each with its reason (ctest counts them as passed).
test: build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) || status=$$?; \
	  python3 cmake/testing/skip_summary.py $(BUILD)/Testing/Temporary/LastTest.log; exit $$status
ifeq ($(VIRETH_SANITIZE),1)
	@$(MAKE) --no-print-directory sanitize-test
endif

package: build
	@cd $(BUILD) && cpack -G DEB

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target bench

peer-bench: configure
	@bash scripts/peer-bench $(BUILD)

phoneme-bench: configure
	@bash scripts/phoneme-bench $(BUILD) --british

reference: configure
	@bash scripts/reference $(BUILD) write
	@$(BUILD)/reference-env/bin/python scripts/make_chat_reference.py
	@OMP_NUM_THREADS=$${OMP_NUM_THREADS:-4} $(BUILD)/reference-env/bin/python scripts/make_graph_skeletons.py
	@cmake --build $(BUILD) -j $(JOBS) --target vireth-chat-prompt-forms
	@OMP_NUM_THREADS=$${OMP_NUM_THREADS:-4} $(BUILD)/reference-env/bin/python scripts/make_greedy_reference.py \
	  $(BUILD)/bin/vireth-chat-prompt-forms

sanitize-test: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIRETH_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(CURDIR)/cmake/testing/ubsan.supp \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/testing/lsan.supp:fast_unwind_on_malloc=0 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(TEST_JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
