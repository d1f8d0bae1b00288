# Top-level entry points: `make run` builds and starts the program, `make test` builds and runs
# every test. Both first make sure the Debian packages the build needs are present.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

# Debian 12 packages: tool chain, test and benchmark libraries, Qt 6 Widgets with a font so text is
# drawn and Qt's own French texts for its dialogs, libxcb's headers (the window layer reads the X
# window manager's close requests itself), and the desktop tools the tests drive (Xvfb for
# screenshots, trayer as a notification area whose icon the tests click, xdg-utils and the MIME
# database for file-type registration, openssl as an independent AES-CBC decoder).
PACKAGES := build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            qt6-base-dev libxcb1-dev qt6-translations-l10n fonts-dejavu-core xvfb xauth xdotool trayer imagemagick \
            xdg-utils shared-mime-info desktop-file-utils openssl

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Install them with:"; \
	    echo "  sudo apt-get install --no-install-recommends $$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/app/qev $(ARGS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The directory cases run each in a process of their own (so that each reports its own peak
# memory), beside tar | openssl on the same trees.
bench: build
	./$(BUILD_DIR)/bench/qev_bench --benchmark_filter=-Directory
	bench/compare_pipeline.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
