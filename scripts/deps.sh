# Sourced by scripts/run and scripts/test: installs the Debian packages that
# the build needs and that this machine lacks.  Needs root (or sudo).
# python3-pil writes the picture corpus (tests/fixtures/make_pictures.py);
# sqlite3 (the shell) is the peer of bench/csv_bench;
# libtk8.6 and imagemagick-6-doc carry real GIF and JPEG pictures that the
# picture tests read beside Qt's readers; xvfb and xauth give
# scripts/screenshot a display.
QB_PACKAGES="cmake ninja-build g++ clang libclang-rt-dev ccache pkg-config \
  libgtest-dev libgmock-dev qt6-base-dev libgl-dev libjpeg62-turbo-dev \
  libsqlite3-dev fonts-dejavu-core fonts-urw-base35 locales iproute2 util-linux \
  python3 python3-pil libtk8.6 imagemagick-6-doc xdg-utils sqlite3 qt6-svg-dev xvfb xauth \
  poppler-utils"
# lld links the programs in a fraction of the default linker's time.
QB_PACKAGES="$QB_PACKAGES lld"
# Qt's SQLite driver is the peer of bench/record_step_bench.
QB_PACKAGES="$QB_PACKAGES libqt6sql6-sqlite"
# emf2svg and libwmf-bin read the metafiles the program writes (tests/render).
QB_PACKAGES="$QB_PACKAGES emf2svg libwmf-bin"
# The program under a real window manager (tests/smoke): openbox manages
# Xvfb's screen, xdotool presses keys, x11-utils lists the windows.
QB_PACKAGES="$QB_PACKAGES openbox xdotool x11-utils"

qb_install_missing() {
  local missing=""
  for p in $QB_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
  fi
  qb_install_locales
}

# A locale with a decimal comma, so that the tests of number text prove
# that it is read and written in the C locale whatever the user's is.
qb_install_locales() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
  echo "Generating the de_DE.UTF-8 locale"
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
}
