# The four commands. README.md says what each is for.

BSS_SIZE ?= 0
OUT ?= build/selko.img

# The scripts get these through the environment, so that no character in a path is special.
override KERNEL := $(value KERNEL)
override BSS_SIZE := $(value BSS_SIZE)
override OUT := $(value OUT)
export KERNEL BSS_SIZE OUT
export TMPDIR := $(CURDIR)/build/tmp

.PHONY: run test image bench
.SILENT:

run:
	scripts/build.sh run
	scripts/run.sh

test:
	scripts/build.sh test
	ctest --test-dir build/host --parallel $$(nproc) --output-on-failure --no-tests=error

image:
	image/check-inputs.sh "$$KERNEL" "$$BSS_SIZE" "$$OUT" >/dev/null
	scripts/build.sh image
	image/pack.sh build/arm "$$KERNEL" "$$BSS_SIZE" "$$OUT"

bench:
	scripts/build.sh run
	scripts/bench.sh "$$KERNEL"
