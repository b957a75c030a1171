# Fetching Debian's source packages without touching the system's apt
# configuration, for the scripts that build our dependencies from them.
# Sourced, not run. Everything lives in the dependency folder that every
# build of a checkout shares: $TAVRELL_DEPS_DIR, or .deps/ in the checkout.
#
#   deps_open              sets $deps, creates it, and takes its lock
#   debian_source_newest P prints the newest version of source package P
#   debian_source_fetch P V DIR
#                          unpacks version V of P, Debian's patches applied,
#                          into DIR/<source tree> and prints that tree's path

shopt -s inherit_errexit
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Builds started at once (the normal and the sanitizer build, two
# checkouts sharing a folder) wait for each other here; the second then
# finds the first one's result.
deps_open() {
  deps=${TAVRELL_DEPS_DIR:-$checkout/.deps}
  mkdir -p "$deps"
  deps=$(cd "$deps" && pwd)
  exec {deps_lock_fd}>"$deps/lock"
  flock "$deps_lock_fd"
}

# The system's release and the addresses of its Debian archives; the
# sources we fetch come from the same release as the -dev packages whose
# headers and archives they are built against.
debian_release() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "debian-source: cannot tell this system's release from /etc/os-release" >&2; return 1; }
  echo "$codename"
}

archive_uri() {  # SUITE: the URI the system fetches that suite from
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' | awk -v suite="$1" '$1 == suite { print $2; exit }'
}

apt_private() {  # APT-COMMAND ARGUMENTS...: apt on our own source list and lists alone
  local command=$1
  shift
  "$command" -o "Dir::Etc::sourcelist=$deps/apt/src.sources" -o Dir::Etc::sourceparts=- \
    -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache" "$@"
}

# Writes the private source list (deb-src for the release and its security
# updates, from where the system gets that release) and fetches its indexes,
# at most once a day. Without network, indexes from before will do.
debian_source_lists() {
  local release suite uri
  if [ -n "$(find "$deps/apt/updated" -mmin -1440 2>/dev/null)" ]; then return; fi
  release=$(debian_release)
  mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache"
  : >"$deps/apt/src.sources"
  for suite in "$release" "$release-security"; do
    uri=$(archive_uri "$suite")
    [ -n "$uri" ] || { echo "debian-source: the system's apt sources have no $suite" >&2; return 1; }
    {
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$suite"
      if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
        printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
      fi
      printf '\n'
    } >>"$deps/apt/src.sources"
  done
  echo "debian-source: updating the source indexes of $release" >&2
  if apt_private apt-get update -qq >"$deps/apt/update.log" 2>&1; then
    rm -rf "$deps/apt/newest"
    touch "$deps/apt/updated"
  elif [ -e "$deps/apt/updated" ]; then
    echo "debian-source: cannot update the indexes (see $deps/apt/update.log); using the ones from before" >&2
  else
    cat "$deps/apt/update.log" >&2
    return 1
  fi
}

# Remembered until the indexes change: reading them takes seconds, and every
# configure of every build asks.
debian_source_newest() {  # PACKAGE
  local newest="" version
  debian_source_lists
  if [ -s "$deps/apt/newest/$1" ]; then
    cat "$deps/apt/newest/$1"
    return
  fi
  for version in $(apt_private apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
    if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
  done
  [ -n "$newest" ] || { echo "debian-source: no source package $1 in $(debian_release)" >&2; return 1; }
  mkdir -p "$deps/apt/newest"
  echo "$newest" >"$deps/apt/newest/$1"
  echo "$newest"
}

debian_source_fetch() {  # PACKAGE VERSION DIR
  local package=$1 version=$2 dir=$3 tree
  mkdir -p "$dir"
  # apt downloads as its own unprivileged user when run as root.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$dir"; fi
  if ! (cd "$dir" && apt_private apt-get source -qq --only-source "$package=$version") >"$dir/fetch.log" 2>&1; then
    cat "$dir/fetch.log" >&2
    return 1
  fi
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)
  [ -n "$tree" ] || { echo "debian-source: $package $version did not unpack in $dir" >&2; return 1; }
  echo "$tree"
}
