# Sourced by scripts/run and scripts/test: installs the Debian packages that
# the build needs and that this machine lacks.  Needs root (or sudo).
# python3-pil writes the picture corpus (tests/fixtures/make_pictures.py);
# libtk8.6 and imagemagick-6-doc carry real GIF and JPEG pictures that the
# picture tests read beside Qt's readers.
QB_PACKAGES="cmake ninja-build g++ clang libclang-rt-dev ccache pkg-config \
  libgtest-dev libgmock-dev qt6-base-dev libgl-dev libjpeg62-turbo-dev \
  libsqlite3-dev fonts-dejavu-core \
  python3-pil libtk8.6 imagemagick-6-doc"

qb_install_missing() {
  local missing=""
  for p in $QB_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}
