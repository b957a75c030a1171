# Signing a release and making its apt and dnf repositories, for
# scripts/release and scripts/test-repo. Sourced, not run.
#
#   signing_key SCRATCH [KEY]  chooses the signing key: KEY names a key of
#                              the caller's GnuPG home or an exported
#                              secret-key file; none makes a throwaway key in
#                              SCRATCH. Sets signing_home, signer (its
#                              fingerprint), throwaway_key (yes/no) and
#                              public_keys, a folder with the public key as
#                              RPM-GPG-KEY-tavrell and tavrell-archive-keyring.gpg
#                              (with the keys of TAVRELL_PUBLIC_KEYS besides,
#                              during a key rotation)
#   signing_done               stops what signing_key started
#   sign_detached FILE         FILE.asc, an armoured detached signature
#   index_rpm DIR              DIR/repodata for the .rpm files in DIR, signed
#   index_deb DIR              DIR/dists/stable for the .deb files of DIR/pool, signed
#   make_repository DIR PACKAGE...
#                              DIR/rpm (the .rpm files, signed), DIR/deb (the
#                              .deb files), each with its signed index; the
#                              .repo and .sources files for TAVRELL_REPO_URL,
#                              and the public key
#
# Debian's rpmsign looks for a gpg program that does not exist: it is named.

repository_url=${TAVRELL_REPO_URL:-https://packages.example.com/tavrell}

signing_gpg() { gpg --homedir "$signing_home" --batch --quiet "$@"; }

signing_key() {
  local scratch=$1 key=${2:-} public_home
  signing_home=$scratch/gnupg throwaway_key=no signing_own_home=yes
  mkdir -p "$scratch"
  mkdir -m 0700 "$signing_home"
  if [ -z "$key" ]; then
    throwaway_key=yes
    signing_gpg --passphrase '' --quick-gen-key "Tavrell release (throwaway, not for publishing)" rsa3072 sign 1y 2>/dev/null
    key=$(signing_gpg --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
  elif [ -f "$key" ]; then
    signing_gpg --import "$key" 2>/dev/null
    key=$(signing_gpg --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
  else
    rmdir "$signing_home"
    signing_home=${GNUPGHOME:-$HOME/.gnupg} signing_own_home=no
  fi
  signer=$(signing_gpg --with-colons --list-secret-keys -- "$key" | awk -F: '$1 == "fpr" { print $10; exit }')
  if [ -z "$signer" ]; then
    echo "release: no secret key $key to sign with (TAVRELL_SIGNING_KEY)" >&2
    return 1
  fi
  # The public keys alone, from a folder of their own: the keys of a
  # rotation join them without entering the signing home.
  public_home=$scratch/public-gnupg public_keys=$scratch/public
  mkdir -m 0700 "$public_home"
  mkdir "$public_keys"
  signing_gpg --export --export-options export-minimal "$signer" | gpg --homedir "$public_home" --batch --quiet --import
  if [ -n "${TAVRELL_PUBLIC_KEYS:-}" ]; then
    gpg --homedir "$public_home" --batch --quiet --import "$TAVRELL_PUBLIC_KEYS"
  fi
  gpg --homedir "$public_home" --batch --export --export-options export-minimal --armor >"$public_keys/RPM-GPG-KEY-tavrell"
  gpg --homedir "$public_home" --batch --export --export-options export-minimal >"$public_keys/tavrell-archive-keyring.gpg"
  gpgconf --homedir "$public_home" --kill all 2>/dev/null || true
}

signing_done() {
  if [ "${signing_own_home:-no}" = yes ]; then gpgconf --homedir "$signing_home" --kill all 2>/dev/null || true; fi
}

# index_rpm DIR: the index of the .rpm files in DIR, signed after it was
# made (a signature made before createrepo_c ran would not match).
index_rpm() {
  rm -rf "$1/repodata"
  createrepo_c --quiet "$1"
  sign_detached "$1/repodata/repomd.xml"
}

# index_deb DIR: the index of DIR/pool for the suite stable (component
# main): Packages, the Release file that lists its hashes, and Release
# signed inline (InRelease) and apart (Release.gpg).
index_deb() {
  local stable=$1/dists/stable
  rm -rf "$stable"
  mkdir -p "$stable/main/binary-amd64"
  (cd "$1" && apt-ftparchive packages pool >dists/stable/main/binary-amd64/Packages)
  gzip -9nk "$stable/main/binary-amd64/Packages"
  apt-ftparchive -o APT::FTPArchive::Release::Origin=Tavrell -o APT::FTPArchive::Release::Label=Tavrell \
    -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
    -o APT::FTPArchive::Release::Components=main -o APT::FTPArchive::Release::Architectures=amd64 \
    release "$stable" >"$1/Release.new"
  mv "$1/Release.new" "$stable/Release"
  signing_gpg --yes --local-user "$signer" --clearsign --output "$stable/InRelease" "$stable/Release"
  signing_gpg --yes --local-user "$signer" --armor --detach-sign --output "$stable/Release.gpg" "$stable/Release"
}

sign_detached() {
  signing_gpg --yes --local-user "$signer" --armor --detach-sign --output "$1.asc" "$1"
}

make_repository() {
  local dir=$1 package
  shift
  rm -rf "$dir"
  mkdir -p "$dir/rpm" "$dir/deb/pool/main"
  cp "${public_keys:?no signing key}"/* "$dir/"
  for package in "$@"; do
    case $package in
      *.rpm) cp "$package" "$dir/rpm/"
        rpmsign --define "_gpg_path $signing_home" --define "__gpg /usr/bin/gpg" --define "_gpg_name $signer" \
          --addsign "$dir/rpm/$(basename "$package")" 2>&1 >/dev/null | { grep -v "GPG_TTY" >&2 || true; } ;;
      *.deb) cp "$package" "$dir/deb/pool/main/" ;;
    esac
  done
  index_rpm "$dir/rpm"

  index_deb "$dir/deb"

  cat >"$dir/tavrell.repo" <<EOR
[tavrell]
name=Tavrell
baseurl=$repository_url/rpm
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=$repository_url/RPM-GPG-KEY-tavrell
EOR
  cat >"$dir/tavrell.sources" <<EOR
Types: deb
URIs: $repository_url/deb
Suites: stable
Components: main
Architectures: amd64
Signed-By: /usr/share/keyrings/tavrell-archive-keyring.gpg
EOR
}
