#!/bin/sh
# make_variants.sh OUT: TIFF files of many kinds the reader claims, written by libtiff's tiffcp and
# by ImageMagick from the shared corpus and from pictures ImageMagick draws, for oracle_sweep.
set -u
out=${1:?usage: make_variants.sh OUT}
corpus=$(dirname "$0")/../../../../shared/corpus
mkdir -p "$out/tiffcp" "$out/magick"

# libtiff: every lossless compression, both fill orders and byte orders, strips and tiles.
for src in rgb-3c-8b minisblack-1c-8b palette-1c-8b palette-1c-4b palette-1c-1b cmyk-3c-8b \
           rgb-3c-16b minisblack-1c-16b int8_rgb miniswhite-1c-1b fax4 imagemagick_group4; do
  in="$corpus/$src.tiff"; [ -f "$in" ] || in="$corpus/$src.tif"
  bits=$(tiffinfo "$in" 2>/dev/null | sed -n 's/.*Bits\/Sample: \([0-9]*\).*/\1/p' | head -1)
  codecs="none lzw lzw:2 packbits"
  [ "$bits" = 1 ] && codecs="$codecs g3 g3:2d g3:fill g3:2d:fill g4"
  for c in $codecs; do
    tag=$(echo "$c" | tr ':' '_')
    for fill in msb2lsb lsb2msb; do
      for order in B L; do
        tiffcp -c "$c" -f "$fill" -"$order" -r 7 "$in" "$out/tiffcp/$src-$tag-$fill-$order.tif" 2>/dev/null
      done
    done
    tiffcp -c "$c" -t -w 32 -l 48 "$in" "$out/tiffcp/$src-$tag-tiled.tif" 2>/dev/null
  done
done
# The compressions of the libraries (with the predictors), separate planes, BigTIFF, both byte
# orders, strips and tiles.
for src in rgb-3c-8b minisblack-1c-8b rgb-3c-16b minisblack-1c-16b cmyk-3c-8b palette-1c-8b; do
  in="$corpus/$src.tiff"; [ -f "$in" ] || in="$corpus/$src.tif"
  for c in zip zip:2 zstd zstd:2 lzma lzma:2; do
    tag=$(echo "$c" | tr ':' '_')
    for order in B L; do
      tiffcp -c "$c" -"$order" -r 7 "$in" "$out/tiffcp/$src-$tag-$order.tif" 2>/dev/null
      tiffcp -8 -c "$c" -"$order" -r 7 "$in" "$out/tiffcp/$src-$tag-$order-big.tif" 2>/dev/null
    done
    tiffcp -c "$c" -t -w 32 -l 48 "$in" "$out/tiffcp/$src-$tag-tiled.tif" 2>/dev/null
    tiffcp -8 -c "$c" -t -w 32 -l 48 "$in" "$out/tiffcp/$src-$tag-tiled-big.tif" 2>/dev/null
  done
  for c in none lzw:2 zip packbits; do
    tag=$(echo "$c" | tr ':' '_')
    tiffcp -p separate -c "$c" -r 5 "$in" "$out/tiffcp/$src-$tag-planes.tif" 2>/dev/null
    tiffcp -p separate -c "$c" -t -w 16 -l 16 "$in" "$out/tiffcp/$src-$tag-planes-tiled.tif" 2>/dev/null
  done
  tiffcp -8 -c lzw -B "$in" "$out/tiffcp/$src-lzw-B-big.tif" 2>/dev/null
done
for src in rgb-3c-8b int8_rgb; do
  in="$corpus/$src.tiff"; [ -f "$in" ] || in="$corpus/$src.tif"
  tiffcp -c webp "$in" "$out/tiffcp/$src-webp.tif" 2>/dev/null
  tiffcp -c webp -t -w 32 -l 32 "$in" "$out/tiffcp/$src-webp-tiled.tif" 2>/dev/null
done
# YCbCr samples outside JPEG data, in every subsampling, and floating-point samples.
for pic in rose: "gradient:#000-#fff[97x61]"; do
  name=$(echo "$pic" | tr -dc 'a-z')
  for f in 1x1 2x1 2x2 4x1 4x2 4x4; do
    for c in none lzw; do
      convert "$pic" -colorspace YCbCr -sampling-factor "$f" -compress "$c" \
        "$out/magick/$name-ycbcr-$f-$c.tif" 2>/dev/null
    done
  done
  for c in none zip; do
    convert "$pic" -depth 32 -define quantum:format=floating-point -compress "$c" \
      "$out/magick/$name-float32-$c.tif" 2>/dev/null
    convert "$pic" -colorspace Gray -depth 16 -define quantum:format=floating-point \
      -compress "$c" "$out/magick/$name-float16-$c.tif" 2>/dev/null
  done
  convert "$pic" -compress zip -define tiff:predictor=2 "$out/magick/$name-zip-predictor.tif" 2>/dev/null
  convert "$pic" -alpha set -interlace plane -compress zip "$out/magick/$name-rgba-planes-zip.tif" 2>/dev/null
done

# BlackIsZero fax pages.
for c in g3 g3:2d g3:fill g4; do
  tag=$(echo "$c" | tr ':' '_')
  convert "$corpus/fax4.tiff" -negate -monochrome -define quantum:polarity=min-is-black \
    "$out/magick/fax4-negated-none.tif" 2>/dev/null
  tiffcp -c "$c" "$out/magick/fax4-negated-none.tif" "$out/tiffcp/blackiszero-$tag.tif" 2>/dev/null
done

# ImageMagick: greys and palettes of every depth, alpha of both kinds, its compressions.
for pic in rose: logo: "gradient:#000-#fff[97x61]"; do
  name=$(echo "$pic" | tr -dc 'a-z')
  for c in none lzw rle; do
    for d in 1 2 3 4 5 6 7 8 16; do
      convert "$pic" -colorspace Gray -depth "$d" -compress "$c" "$out/magick/$name-grey$d-$c.tif" 2>/dev/null
    done
    for n in 2 4 16 200; do
      convert "$pic" -colors "$n" -type Palette -compress "$c" "$out/magick/$name-palette$n-$c.tif" 2>/dev/null
    done
    convert "$pic" -monochrome -compress "$c" "$out/magick/$name-bilevel-$c.tif" 2>/dev/null
    for a in associated unassociated; do
      convert "$pic" -alpha set -channel A -fx 'i/w' +channel -define tiff:alpha=$a \
        -compress "$c" "$out/magick/$name-rgba-$a-$c.tif" 2>/dev/null
      convert "$pic" -colorspace Gray -alpha set -channel A -fx 'j/h' +channel \
        -define tiff:alpha=$a -compress "$c" "$out/magick/$name-greya-$a-$c.tif" 2>/dev/null
    done
    convert "$pic" -depth 16 -compress "$c" "$out/magick/$name-rgb16-$c.tif" 2>/dev/null
    convert "$pic" -colorspace CMYK -compress "$c" "$out/magick/$name-cmyk-$c.tif" 2>/dev/null
  done
  for c in group4 fax; do
    convert "$pic" -monochrome -compress "$c" "$out/magick/$name-bilevel-$c.tif" 2>/dev/null
  done
  convert "$pic" -compress jpeg -quality 95 "$out/magick/$name-jpeg.tif" 2>/dev/null
  convert "$pic" -endian MSB -compress lzw "$out/magick/$name-msb-lzw.tif" 2>/dev/null
  for fill in lsb msb; do
    convert "$pic" -define tiff:fill-order=$fill -define tiff:rows-per-strip=1 -compress lzw \
      "$out/magick/$name-fill$fill-rows1.tif" 2>/dev/null
    convert "$pic" -monochrome -define tiff:fill-order=$fill -compress group4 \
      "$out/magick/$name-fill$fill-g4.tif" 2>/dev/null
  done
  convert "$pic" -define tiff:predictor=2 -compress lzw "$out/magick/$name-predictor.tif" 2>/dev/null
  convert "$pic" -alpha set -define tiff:predictor=2 -compress lzw "$out/magick/$name-rgba-predictor.tif" 2>/dev/null
  convert "$pic" -colorspace Gray -depth 16 -endian MSB -compress lzw "$out/magick/$name-grey16-msb.tif" 2>/dev/null
  convert "$pic" -interlace plane -compress lzw "$out/magick/$name-planar.tif" 2>/dev/null
  convert "$pic" -define tiff:tile-geometry=32x32 -compress lzw "$out/magick/$name-tiled.tif" 2>/dev/null
done
# WebP with alpha of both kinds: ImageMagick's RGBA pages compressed by libtiff, lossy and at
# its highest level, in strips and tiles.
for name in rose logo; do
  for a in associated unassociated; do
    in="$out/magick/$name-rgba-$a-none.tif"
    tiffcp -c webp "$in" "$out/tiffcp/$name-rgba-$a-webp.tif" 2>/dev/null
    tiffcp -c webp:p100 -t -w 32 -l 32 "$in" "$out/tiffcp/$name-rgba-$a-webp-p100-tiled.tif" \
      2>/dev/null
  done
done
# libtiff's own converters: grey from colour, dithered bilevel in every CCITT coding.
for src in rgb-3c-8b int8_rgb; do
  in="$corpus/$src.tiff"; [ -f "$in" ] || in="$corpus/$src.tif"
  tiff2bw -c lzw "$in" "$out/tiffcp/$src-bw.tif" 2>/dev/null
  for c in g3 g3:2d g4 packbits; do
    tag=$(echo "$c" | tr ':' '_')
    tiffdither -c "$c" "$out/tiffcp/$src-bw.tif" "$out/tiffcp/$src-dither-$tag.tif" 2>/dev/null
    tiffdither -c "$c" -f lsb2msb "$out/tiffcp/$src-bw.tif" "$out/tiffcp/$src-dither-$tag-lsb.tif" 2>/dev/null
  done
done
# Several pages in one file.
convert rose: logo: "gradient:#000-#fff[97x61]" -compress lzw "$out/magick/three-pages.tif" 2>/dev/null
# Separate planes and horizontal differencing by libtiff.
for src in rgb-3c-8b int8_rgb; do
  in="$corpus/$src.tiff"; [ -f "$in" ] || in="$corpus/$src.tif"
  for c in none lzw lzw:2 packbits; do
    tag=$(echo "$c" | tr ':' '_')
    tiffcp -p separate -c "$c" "$in" "$out/tiffcp/$src-$tag-planar.tif" 2>/dev/null
    tiffcp -c "$c" -t -w 16 -l 16 -f lsb2msb "$in" "$out/tiffcp/$src-$tag-tiled-lsb.tif" 2>/dev/null
  done
done
