# The live window pictures of a road test (sourced by ClientRoadWindowsTest.sh and
# ClientRoadTest.sh): live_pictures FOLDER GALLERYTESTS.EXE TAG runs the window gallery's live
# probe (GalleryTests' GalleryLive case) on the pictures and descriptions in FOLDER, prints its
# verdict per picture, and copies them to build/screens/windows-live with the verdicts as
# verdicts-TAG.txt. There they replace the earlier ones of the same test: TAG "create" owns the
# creation pages' pictures (create-*), TAG "keys" every other one.
# Returns 1 when a picture fails its probe or none was taken.
live_pictures() {
    local folder=$1 gallery=$2 tag=$3 rc=0 out="${HV_BUILD_DIR:-$root/build}/screens/windows-live"
    if compgen -G "$folder/*.bmp" > /dev/null; then
        HV_GALLERY_LIVE=$(win "$folder") timeout 120 "$wine" "$gallery" --gtest_filter='GalleryLive.*' --gtest_color=no \
            > "$folder.log" 2>&1 || { echo "FAIL: live window pictures fail their probe:"; rc=1; }
        grep -aE "^(\[ live|    - )" "$folder.log" | tr -d '\r'
        grep -qa "^\[ live .* pictures fail" "$folder.log" || { echo "FAIL: the live probe did not run:"; tail -20 "$folder.log"; rc=1; }
    else
        echo "FAIL: no live window picture was taken"
        rc=1
    fi
    # Beside the build's other pictures, for a person to look at (docs/gallery.md).
    mkdir -p "$out" || return 1
    if [ "$tag" = create ]; then
        find "$out" -maxdepth 1 -type f \( -name 'create-*' -o -name verdicts-create.txt \) -delete
    else
        find "$out" -maxdepth 1 -type f ! -name 'create-*' ! -name verdicts-create.txt -delete
    fi
    mv "$folder/verdicts.txt" "$out/verdicts-$tag.txt" 2> /dev/null
    cp "$folder"/*.bmp "$folder"/*.txt "$out"/ 2> /dev/null
    return $rc
}
