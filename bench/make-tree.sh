#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a folder tree of about ENTRIES entries (default 500,000) under DIR
# for the benchmarks, shaped like a system tree such as /usr: three levels of
# folders, the deepest holding FILES files each (default 8), so that about
# one entry in nine is a folder (with 11, one in twelve: 500,000 entries in
# about 40,000 folders). File sizes spread from 0 to 1 MiB (sparse, so the
# tree takes little disk); some files are hidden, some folders hold a
# symbolic link and a hard link.
#
#   bench/make-tree.sh DIR [ENTRIES] [FILES]
set -euo pipefail
root=${1:?usage: bench/make-tree.sh DIR [ENTRIES] [FILES]}
entries=${2:-500000}
files=${3:-8}
mkdir -p "$root"
perl -e '
    use strict;
    my ($root, $wanted, $files) = @ARGV;
    my ($count, $folder) = (0, 0);
    while ($count < $wanted) {
        my $top = sprintf("%s/area%02d", $root, int($folder / 1400));
        my $mid = sprintf("%s/part%02d", $top, int($folder / 35) % 40);
        for my $d ($top, $mid) {
            next if -d $d;
            mkdir $d or die "$d: $!";
            $count++;
        }
        my $dir = sprintf("%s/leaf%02d", $mid, $folder % 35);
        mkdir $dir or die "$dir: $!";
        $count++;
        for my $i (1 .. $files) {
            my $name = ($i == $files) ? ".hidden" : "file$i.dat";
            open(my $fh, ">", "$dir/$name") or die "$dir/$name: $!";
            truncate($fh, ($i * 7919 * ($folder + 1)) % 1048576);
            close($fh);
            $count++;
        }
        if ($folder % 4 == 0) {
            symlink("file1.dat", "$dir/link") and $count++;
            link("$dir/file2.dat", "$dir/hardlink") and $count++;
        }
        $folder++;
    }
    print "$count entries in $folder leaf folders\n";
' "$root" "$entries" "$files"
